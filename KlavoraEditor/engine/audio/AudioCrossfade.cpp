#include "KlavoraEditor/engine/audio/AudioCrossfade.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

namespace {

constexpr const char* kNeedsNeighbourCaption =
    "The previous audio clip must touch this cut and have unused audio after its end. Trim its end to leave room.";

bool isAudioClip(const Clip& clip) { return clip.mediaType == MediaKind::audio && clip.sourceClipType != MediaKind::sequence; }

bool touches(const Clip& outgoing, const Clip& incoming) { return outgoing.startFrame + outgoing.durationFrames == incoming.startFrame; }

// round(x), halves away from zero, when it fits a 64-bit count.
std::optional<std::int64_t> rounded(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(x));
}

std::optional<std::int64_t> consumedFrames(const Clip& clip) {
    if (clip.speed == 1.0) return clip.durationFrames;
    const double product = clip.speed * static_cast<double>(clip.durationFrames);
    if (!std::isfinite(product) || std::fabs(product) >= 9.2e18) return std::nullopt;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(product));
}

double endSpeed(const Clip& clip) { return clip.speedCurve ? clip.speedCurve->speedAt(1.0) : clip.speed; }

// A track's clips in start order; equal starts keep their stored order.
std::vector<std::size_t> startOrder(const std::vector<Clip>& clips) {
    std::vector<std::size_t> order(clips.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].startFrame < clips[b].startFrame; });
    return order;
}

std::int64_t availableAt(const Track& track, const std::vector<std::size_t>& order, std::size_t position) {
    if (track.type != MediaKind::audio || position == 0) return 0;
    return AudioCrossfade::availableFrames(track.clips[order[position - 1]], track.clips[order[position]]);
}

AudioCrossfadeMutation::Edge edgeAt(const Track& track, const std::vector<std::size_t>& order, std::size_t position) {
    const Clip& clip = track.clips[order[position]];
    AudioCrossfadeMutation::Edge edge{track.id, clip.startFrame, clip.durationFrames, std::nullopt,
                                      availableAt(track, order, position)};
    if (position > 0) edge.outgoingID = track.clips[order[position - 1]].id;
    return edge;
}

}  // namespace

std::int64_t AudioCrossfade::sourceTailFrames(const Clip& clip) {
    const auto played = rounded(clip.speed * static_cast<double>(clip.durationFrames));
    const auto consumed = consumedFrames(clip);
    if (!played || !consumed) return 0;
    const double tail = static_cast<double>(*played) + static_cast<double>(clip.trimEndFrame) - static_cast<double>(*consumed);
    if (!(tail > 0) || tail >= 9.2e18) return 0;
    return static_cast<std::int64_t>(tail);
}

std::int64_t AudioCrossfade::availableFrames(const Clip& outgoing, const Clip& incoming) {
    if (!isAudioClip(outgoing) || !isAudioClip(incoming) || !touches(outgoing, incoming)) return 0;
    const double speed = endSpeed(outgoing);
    if (!std::isfinite(speed) || speed <= 0) return 0;
    const double allowed = std::floor(static_cast<double>(sourceTailFrames(outgoing)) / speed);
    const std::int64_t incomingDuration = std::max<std::int64_t>(incoming.durationFrames, 0);
    if (!(allowed < static_cast<double>(incomingDuration))) return incomingDuration;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(allowed));
}

std::optional<Clip> AudioCrossfade::independentHandle(const Clip& outgoing, const Clip& incoming) {
    const std::int64_t length = std::min(availableFrames(outgoing, incoming), incoming.audioCrossfadeFrames);
    if (length < 1) return std::nullopt;
    const double speed = endSpeed(outgoing);
    const auto consumed = consumedFrames(outgoing);
    const auto used = rounded(speed * static_cast<double>(length));
    if (!consumed || !used) return std::nullopt;
    Clip handle = outgoing;
    handle.id = incoming.id + "#independent-audio-handle";
    handle.startFrame = incoming.startFrame;
    handle.durationFrames = length;
    handle.trimStartFrame = outgoing.trimStartFrame + *consumed;
    handle.trimEndFrame = std::max<std::int64_t>(sourceTailFrames(outgoing) - *used, 0);
    handle.speed = speed;
    handle.speedCurve.reset();
    handle.volume = clipGainAt(outgoing, outgoing.startFrame + outgoing.durationFrames);
    handle.audioCrossfadeFrames = 0;
    handle.fadeInFrames = 0;
    handle.fadeOutFrames = length;
    handle.fadeInInterpolation = Interpolation::linear;
    handle.fadeOutInterpolation = Interpolation::linear;
    handle.linkGroupId.reset();
    handle.captionGroupId.reset();
    handle.volumeTrack.reset();
    handle.incomingTransition.reset();
    return handle;
}

std::vector<LinkedAudioCrossfade> AudioCrossfade::plan(const std::vector<Clip>& clips, std::int64_t trackIndex) {
    std::vector<const Clip*> pointers;
    pointers.reserve(clips.size());
    for (const Clip& clip : clips) pointers.push_back(&clip);
    return plan(std::move(pointers), trackIndex);
}

std::vector<LinkedAudioCrossfade> AudioCrossfade::plan(std::vector<const Clip*> clips, std::int64_t trackIndex) {
    std::stable_sort(clips.begin(), clips.end(), [](const Clip* a, const Clip* b) { return a->startFrame < b->startFrame; });
    std::vector<LinkedAudioCrossfade> out;
    for (std::size_t i = 1; i < clips.size(); ++i) {
        if (auto handle = independentHandle(*clips[i - 1], *clips[i])) {
            const std::int64_t frames = handle->durationFrames;
            out.push_back({clips[i]->id, trackIndex, std::move(*handle), frames});
        }
    }
    return out;
}

Timeline AudioCrossfade::setDuration(std::int64_t frames, const std::set<std::string>& clipIds, const Timeline& timeline) {
    if (frames < 0) throw Failure("Crossfade duration must be zero or greater.");
    Timeline edited = timeline;
    std::set<std::string> changed;
    for (Track& track : edited.tracks) {
        const auto order = startOrder(track.clips);
        for (std::size_t position = 0; position < order.size(); ++position) {
            Clip& clip = track.clips[order[position]];
            if (!clipIds.count(clip.id)) continue;
            if (track.type != MediaKind::audio || !isAudioClip(clip))
                throw Failure("Choose audio clips to add an audio crossfade.");
            if (frames > 0) {
                if (position == 0) throw Failure("An audio crossfade needs an adjacent outgoing audio clip.");
                const std::int64_t available = availableFrames(track.clips[order[position - 1]], clip);
                if (available < frames) {
                    if (available > 0)
                        throw Failure("The available audio supports a crossfade of at most " + std::to_string(available) +
                                      " frames.");
                    throw Failure(
                        "There is no unused audio after the outgoing clip's end. Trim its end to leave room for a crossfade.");
                }
            }
            clip.audioCrossfadeFrames = frames;
            changed.insert(clip.id);
        }
    }
    if (changed.empty() || changed != clipIds) throw Failure("Choose the incoming audio clip at each cut.");
    return edited;
}

AudioCrossfadeSelectionState AudioCrossfade::selectionState(const std::set<std::string>& clipIds, const Timeline& timeline) {
    AudioCrossfadeSelectionState state;
    std::vector<Clip> selected;
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips)
            if (clipIds.count(clip.id)) selected.push_back(clip);
    std::optional<Clip> incoming;
    if (selected.size() == 2) {
        for (const Track& track : timeline.tracks) {
            if (track.type != MediaKind::audio) continue;
            const auto order = startOrder(track.clips);
            for (std::size_t i = 1; i < order.size(); ++i) {
                const Clip& earlier = track.clips[order[i - 1]];
                const Clip& later = track.clips[order[i]];
                if (clipIds.count(earlier.id) && clipIds.count(later.id) && touches(earlier, later)) incoming = later;
            }
        }
    }
    state.isBetweenPair = incoming.has_value();
    state.targetClips = incoming ? std::vector<Clip>{*incoming} : selected;
    auto onAudioTrack = [&](const Clip& clip) {
        for (const Track& track : timeline.tracks)
            if (track.type == MediaKind::audio &&
                std::any_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == clip.id; }))
                return true;
        return false;
    };
    state.isEditable = !state.targetClips.empty() && clipIds.size() == selected.size() &&
                       std::all_of(state.targetClips.begin(), state.targetClips.end(), isAudioClip) &&
                       std::all_of(state.targetClips.begin(), state.targetClips.end(), onAudioTrack);
    std::optional<std::int64_t> smallest;
    for (const Clip& target : state.targetClips) {
        std::int64_t value = 0;
        for (const Track& track : timeline.tracks) {
            auto held = std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == target.id; });
            if (held == track.clips.end()) continue;
            const auto order = startOrder(track.clips);
            const auto position = static_cast<std::size_t>(
                std::find(order.begin(), order.end(), static_cast<std::size_t>(held - track.clips.begin())) - order.begin());
            if (position > 0) value = availableFrames(track.clips[order[position - 1]], track.clips[order[position]]);
            break;
        }
        smallest = smallest ? std::min(*smallest, value) : value;
    }
    state.maximumFrames = smallest.value_or(0);
    if (!state.isEditable) {
        state.caption = "Select an audio clip, or two adjacent audio clips. Open nested timelines to edit their audio cuts.";
    } else if (state.maximumFrames > 0) {
        state.caption = state.isBetweenPair ? "Between the two selected clips." : "At the start of each selected audio clip.";
    } else if (state.isBetweenPair || state.targetClips.size() == 1) {
        state.caption = kNeedsNeighbourCaption;
    } else {
        state.caption =
            "Select two adjacent audio clips, or select only the incoming clip at each cut. Each cut needs unused outgoing audio.";
    }
    return state;
}

std::set<std::string> AudioCrossfade::clipIDs(const std::vector<Clip>& clips) {
    std::set<std::string> ids;
    for (const Clip& clip : clips) ids.insert(clip.id);
    return ids;
}

std::int64_t AudioCrossfade::longestDuration(const std::vector<Clip>& clips) {
    std::int64_t longest = 0;
    for (const Clip& clip : clips) longest = std::max(longest, clip.audioCrossfadeFrames);
    return longest;
}

bool AudioCrossfadeMutation::hasCrossfades(const Timeline& timeline) {
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips)
            if (clip.audioCrossfadeFrames > 0) return true;
    return false;
}

std::map<std::string, AudioCrossfadeMutation::Edge> AudioCrossfadeMutation::edges(const Timeline& timeline) {
    std::map<std::string, Edge> out;
    for (const Track& track : timeline.tracks) {
        if (std::none_of(track.clips.begin(), track.clips.end(), [](const Clip& c) { return c.audioCrossfadeFrames > 0; }))
            continue;
        const auto order = startOrder(track.clips);
        for (std::size_t position = 0; position < order.size(); ++position)
            if (track.clips[order[position]].audioCrossfadeFrames > 0)
                out[track.clips[order[position]].id] = edgeAt(track, order, position);
    }
    return out;
}

std::optional<Timeline> AudioCrossfadeMutation::reconcile(const Timeline& before, const Timeline& after) {
    if (!hasCrossfades(after)) return std::nullopt;
    const auto previous = edges(before);
    Timeline corrected = after;
    bool changed = false;
    for (Track& track : corrected.tracks) {
        if (std::none_of(track.clips.begin(), track.clips.end(), [](const Clip& c) { return c.audioCrossfadeFrames > 0; }))
            continue;
        const auto order = startOrder(track.clips);
        for (std::size_t position = 0; position < order.size(); ++position) {
            Clip& clip = track.clips[order[position]];
            if (clip.audioCrossfadeFrames <= 0) continue;
            const Edge edge = edgeAt(track, order, position);
            if (auto old = previous.find(clip.id); old != previous.end() && old->second == edge) continue;
            if (edge.availableFrames >= clip.audioCrossfadeFrames) continue;
            clip.audioCrossfadeFrames = edge.availableFrames;
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    return corrected;
}

}  // namespace klavora::editor
