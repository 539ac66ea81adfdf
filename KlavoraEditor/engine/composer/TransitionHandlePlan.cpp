#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace klavora::editor {

namespace {

bool refusesHandle(const Clip& clip) {
    return clip.mediaType == MediaKind::audio || clip.mediaType == MediaKind::text ||
           clip.mediaType == MediaKind::sequence;
}

bool isDip(TransitionKind kind) { return kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite; }

std::int64_t sourceFramesFor(std::int64_t timelineFrames, double speed) {
    return std::llround(static_cast<double>(timelineFrames) * speed);
}

}  // namespace

std::optional<Clip> clipContinuation(const Clip& outgoing, std::int64_t startFrame, std::int64_t frames,
                                     const char* idSuffix) {
    const bool unlimited = outgoing.mediaType == MediaKind::image || outgoing.solidColorHex.has_value();
    if (!unlimited) {
        const double speed = outgoing.speed > 0 && std::isfinite(outgoing.speed) ? outgoing.speed : 1.0;
        const auto available = static_cast<std::int64_t>(std::floor(static_cast<double>(outgoing.trimEndFrame) / speed));
        frames = std::min(frames, available);
    }
    if (frames < 1) return std::nullopt;
    Clip handle = outgoing;
    handle.id = outgoing.id + idSuffix;
    handle.startFrame = startFrame;
    handle.durationFrames = frames;
    handle.trimStartFrame = outgoing.trimStartFrame + sourceFramesFor(outgoing.durationFrames, outgoing.speed);
    handle.trimEndFrame = std::max<std::int64_t>(0, outgoing.trimEndFrame - sourceFramesFor(frames, outgoing.speed));
    handle.incomingTransition.reset();
    handle.fadeInFrames = 0;
    handle.fadeOutFrames = 0;
    handle.audioCrossfadeFrames = 0;
    return handle;
}

std::optional<Clip> transitionHandlePlan(const Clip& outgoing, const Clip& incoming) {
    if (!incoming.incomingTransition) return std::nullopt;
    const Transition& transition = *incoming.incomingTransition;
    if (transition.durationFrames <= 0 || incoming.durationFrames < transition.durationFrames) return std::nullopt;
    if (outgoing.endFrame() != incoming.startFrame) return std::nullopt;
    if (refusesHandle(outgoing) || refusesHandle(incoming)) return std::nullopt;
    std::int64_t length = isDip(transition.kind)
                              ? static_cast<std::int64_t>(std::llround(static_cast<double>(transition.durationFrames) / 2))
                              : transition.durationFrames;
    length = std::max<std::int64_t>(length, 1);
    return clipContinuation(outgoing, incoming.startFrame, length, "#transition-handle");
}

std::vector<LinkedAudioCrossfade> transitionAudioHandlePlan(const Timeline& timeline) {
    // Linked picture clips that enter with a transition, by link group and start frame.
    std::unordered_map<std::string, std::int64_t> entering;
    for (const Track& track : timeline.tracks) {
        if (track.type == MediaKind::audio) continue;
        for (const Clip& clip : track.clips)
            if (clip.linkGroupId && clip.incomingTransition && clip.incomingTransition->durationFrames > 0)
                entering[*clip.linkGroupId + "@" + std::to_string(clip.startFrame)] =
                    clip.incomingTransition->durationFrames;
    }
    std::vector<LinkedAudioCrossfade> out;
    if (entering.empty()) return out;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        const Track& track = timeline.tracks[t];
        if (track.type != MediaKind::audio) continue;
        std::vector<Clip> clips = track.clips;
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
        for (std::size_t i = 1; i < clips.size(); ++i) {
            const Clip& previous = clips[i - 1];
            const Clip& clip = clips[i];
            if (!clip.linkGroupId || previous.endFrame() != clip.startFrame) continue;
            auto found = entering.find(*clip.linkGroupId + "@" + std::to_string(clip.startFrame));
            if (found == entering.end()) continue;
            const std::int64_t length = std::min(found->second, clip.durationFrames);
            auto handle = clipContinuation(previous, clip.startFrame, length, "#transition-audio");
            if (!handle) continue;
            out.push_back({clip.id, static_cast<std::int64_t>(t), *handle, handle->durationFrames});
        }
    }
    return out;
}

}  // namespace klavora::editor
