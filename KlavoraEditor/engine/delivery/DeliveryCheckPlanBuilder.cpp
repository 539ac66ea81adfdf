// Builds a timeline's delivery check plan: the coverage rules of single clips, the nested timelines
// they show, and the walk over the tracks that gathers picture, intended darkness, sound and gaps.

#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"

#include "KlavoraEditor/engine/composer/ClipVolumeRamps.h"
#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/composer/NestPlan.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr int kMaxNestingDepth = 7;

CheckRangeList unite(CheckRangeList a, const CheckRangeList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return normalise(std::move(a));
}

void append(CheckRangeList& to, const CheckRangeList& ranges) { to.insert(to.end(), ranges.begin(), ranges.end()); }

CheckRange clipRange(const Clip& clip) { return {clip.startFrame, clip.startFrame + clip.durationFrames}; }

bool isNested(const Clip& clip) { return clip.sourceClipType == MediaKind::sequence; }

bool usesMedia(const Clip& clip) {
    return !clip.mediaRef.empty() && !clip.solidColorHex && clip.mediaType != MediaKind::text && !isNested(clip);
}

// ---- Coverage of one clip ----

enum class Coverage { visible, opaque };

CheckRangeList visibleRanges(const Clip& clip, Coverage mode) {
    if (clip.durationFrames <= 0) return {};
    const auto passes = [mode](double opacity) { return mode == Coverage::visible ? opacity > 0 : opacity >= 1; };
    if (clip.opacityTrack && !clip.opacityTrack->keyframes.empty()) {
        std::vector<std::int64_t> breaks{0, clip.durationFrames};
        for (const auto& key : clip.opacityTrack->keyframes) {
            if (key.frame >= 0 && key.frame < clip.durationFrames) {
                breaks.push_back(key.frame);
                breaks.push_back(key.frame + 1);
            }
        }
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        CheckRangeList out;
        for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
            if (breaks[i + 1] > clip.durationFrames) break;
            if (passes(sampleKeyframedScalar(breaks[i], *clip.opacityTrack, clip.opacity))) {
                out.push_back({clip.startFrame + breaks[i], clip.startFrame + breaks[i + 1]});
            }
        }
        return normalise(std::move(out));
    }
    if (passes(clip.opacity)) return {clipRange(clip)};
    return {};
}

CheckRangeList audibleRanges(const Clip& clip) {
    if (clip.volume <= 0 || clip.durationFrames <= 0) return {};
    const bool keyed = clip.volumeTrack && !clip.volumeTrack->keyframes.empty();
    if (!keyed && clip.fadeInFrames == 0 && clip.fadeOutFrames == 0) return {clipRange(clip)};
    const auto keys = TimelineComposer::normalizedVolumeKeyframes(
        keyed ? clip.volumeTrack->keyframes : std::vector<Keyframe<double>>{}, clip.durationFrames);
    const auto points = volumeEnvelopeBreakpoints(clip, keys, {});
    CheckRangeList out;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        if (points[i + 1] <= points[i]) continue;
        const double a = clipVolumeGain(clip, clip.startFrame + points[i]);
        const double b = clipVolumeGain(clip, clip.startFrame + points[i + 1]);
        if (a > 0 || b > 0) out.push_back({clip.startFrame + points[i], clip.startFrame + points[i + 1]});
    }
    return normalise(std::move(out));
}

CheckRangeList intendedDarkOf(const Clip& clip) {
    const std::int64_t a = clip.startFrame;
    const std::int64_t b = clip.endFrame();
    CheckRangeList out;
    if (clip.fadeInFrames > 0) out.push_back({a, std::min(a + clip.fadeInFrames, b)});
    if (clip.fadeOutFrames > 0) out.push_back({std::max(a, b - clip.fadeOutFrames), b});
    if (clip.incomingTransition && clip.incomingTransition->kind == TransitionKind::dipToBlack &&
        clip.incomingTransition->durationFrames > 0) {
        out.push_back({a, std::min(a + clip.incomingTransition->durationFrames, b)});
    }
    if (clip.solidColorHex) {
        if (const auto colour = colorFromHex(*clip.solidColorHex)) {
            const double luma = 0.2126 * colour->red + 0.7152 * colour->green + 0.0722 * colour->blue;
            if (luma <= 0.08) out.push_back({a, b});
        }
    }
    return out;
}

CheckRangeList opaqueMiddle(const Clip& clip) {
    std::int64_t leadIn = std::max<std::int64_t>(clip.fadeInFrames, 0);
    if (clip.incomingTransition) {
        const auto kind = clip.incomingTransition->kind;
        if (kind != TransitionKind::push && kind != TransitionKind::linearWipe && kind != TransitionKind::whipPan) {
            leadIn = std::max(leadIn, clip.incomingTransition->durationFrames);
        }
    }
    const CheckRange middle{clip.startFrame + leadIn, clip.endFrame() - std::max<std::int64_t>(clip.fadeOutFrames, 0)};
    if (middle.lowerBound >= middle.upperBound) return {};
    return intersect({middle}, visibleRanges(clip, Coverage::opaque));
}

// Left and right channel factors of a pan.
double leftFactor(double pan) {
    if (!std::isfinite(pan) || pan < 0) return 1;
    return pan >= 1 ? 0 : 1 - pan;
}
double rightFactor(double pan) {
    if (!std::isfinite(pan) || pan >= 0) return 1;
    return pan < -1 ? 0 : pan + 1;
}

struct NestedDark {
    CheckRangeList spans;
    CheckRangeList opaque;
    std::size_t layer = 0;
};

CheckRangeList resolveNestedDark(const std::vector<NestedDark>& darks, const std::vector<CheckRangeList>& layers) {
    CheckRangeList result;
    CheckRangeList below;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        CheckRangeList above;
        for (std::size_t j = k + 1; j < layers.size(); ++j) append(above, layers[j]);
        above = normalise(std::move(above));
        for (const auto& dark : darks) {
            if (dark.layer != k) continue;
            const auto spans = normalise(dark.spans);
            auto part = unite(intersect(spans, normalise(dark.opaque)), subtract(spans, above));
            append(result, subtract(part, below));
        }
        below = unite(std::move(below), layers[k]);
    }
    return normalise(std::move(result));
}

class PlanBuilder {
public:
    PlanBuilder(DeliveryCheckPlan& plan, const DeliveryCheckPlan::Resolver& resolver) : plan_(plan), resolver_(resolver) {}

    struct Picture {
        CheckRangeList visible;
        CheckRangeList spans;
        CheckRangeList opaque;
    };

    void recordUse(const std::string& mediaRef, const CheckRange& range, const std::string& owner, bool picture) {
        plan_.mediaUses[mediaRef].push_back({range.lowerBound, range.upperBound, {owner}});
        if (picture) plan_.pictureUses[mediaRef].push_back(range);
    }

    const Timeline* showable(const Clip& nested, const std::set<std::string>& expanding, int depth) const {
        if (depth > kMaxNestingDepth || !resolver_) return nullptr;
        const Timeline* child = resolver_(nested.mediaRef);
        if (!child || timelineEndFrame(child->tracks) < 1 || expanding.contains(child->id)) return nullptr;
        return child;
    }

    Picture nestedPicture(const Clip& nested, const std::string& owner, const CheckRangeList& window,
                          const std::set<std::string>& expanding, int depth) {
        const auto shown = intersect(visibleRanges(nested, Coverage::visible), normalise(window));
        if (shown.empty()) return {};
        const Timeline* child = showable(nested, expanding, depth);
        if (!child) {
            for (const auto& range : shown) plan_.missingTimelines.push_back({range.lowerBound, range.upperBound, {owner}});
            return {shown, {}, {}};
        }
        auto inner = expanding;
        inner.insert(child->id);
        const auto flat = NestPlan::flatten(nested, *child, true);
        CheckRangeList levelVisible;
        CheckRangeList textVisible;
        std::vector<NestedDark> darks;
        std::vector<CheckRangeList> layers(flat.videoTracks.size());
        for (std::size_t i = 0; i < flat.videoTracks.size(); ++i) {
            for (const Clip& clip : flat.videoTracks[i]) {
                if (isNested(clip)) {
                    const auto picture = nestedPicture(clip, owner, shown, inner, depth + 1);
                    darks.push_back({picture.spans, picture.opaque, i});
                    append(levelVisible, picture.visible);
                    append(layers[i], picture.visible);
                    continue;
                }
                const auto visible = intersect(visibleRanges(clip, Coverage::visible), shown);
                append(layers[i], visible);
                if (clip.mediaType == MediaKind::text) {
                    append(textVisible, visible);
                    continue;
                }
                const auto dark = intersect(normalise(intendedDarkOf(clip)), visible);
                if (!dark.empty()) darks.push_back({dark, opaqueMiddle(clip), i});
                append(levelVisible, visible);
                if (usesMedia(clip)) {
                    for (const auto& range : visible) recordUse(clip.mediaRef, range, owner, true);
                }
            }
            layers[i] = normalise(std::move(layers[i]));
        }
        const auto media = normalise(levelVisible);
        const auto text = normalise(textVisible);
        Picture out;
        out.visible = unite(media, text);
        out.spans = resolveNestedDark(darks, layers);
        append(out.spans, subtract(shown, out.visible));
        append(out.spans, subtract(text, media));
        out.spans = normalise(std::move(out.spans));
        out.opaque = opaqueMiddle(nested);
        return out;
    }

    CheckRangeList nestedSound(const Clip& nested, const std::string& owner, const std::set<std::string>& expanding,
                               int depth, double gain, double left, double right) {
        if (nested.volume <= 0 || gain <= 0 || (left <= 0 && right <= 0)) return {};
        const Timeline* child = showable(nested, expanding, depth);
        if (!child) {
            const auto own = audibleRanges(nested);
            for (const auto& range : own) recordUse(nested.mediaRef, range, owner, false);
            return own;
        }
        auto inner = expanding;
        inner.insert(child->id);
        const auto flat = NestPlan::flatten(nested, *child, false);
        CheckRangeList out;
        for (const auto& track : flat.audioTracks) {
            for (const Clip& clip : track) {
                if (clip.mediaType == MediaKind::text) continue;
                const double l = left * leftFactor(clip.audioPan);
                const double r = right * rightFactor(clip.audioPan);
                if (isNested(clip)) {
                    append(out, nestedSound(clip, owner, inner, depth + 1, gain * clip.volume, l, r));
                    continue;
                }
                Clip heard = clip;
                heard.volume = clip.volume * gain * std::max(l, r);
                const auto ranges = audibleRanges(heard);
                if (!clip.mediaRef.empty()) {
                    for (const auto& range : ranges) recordUse(clip.mediaRef, range, owner, false);
                }
                append(out, ranges);
            }
        }
        return normalise(std::move(out));
    }

private:
    DeliveryCheckPlan& plan_;
    const DeliveryCheckPlan::Resolver& resolver_;
};

struct ClipEdge {
    std::int64_t frame;
    std::string clipId;
    bool starts;
};

std::vector<DeliveryCheckPlan::Use> gapUses(const CheckRangeList& ranges, const std::vector<ClipEdge>& edges) {
    std::vector<DeliveryCheckPlan::Use> gaps;
    for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
        DeliveryCheckPlan::Use gap{ranges[i].upperBound, ranges[i + 1].lowerBound, {}};
        for (const auto& edge : edges) {
            if (!edge.starts && edge.frame == gap.startFrame) gap.clipIds.push_back(edge.clipId);
        }
        for (const auto& edge : edges) {
            if (edge.starts && edge.frame == gap.endFrame) gap.clipIds.push_back(edge.clipId);
        }
        gaps.push_back(std::move(gap));
    }
    return gaps;
}

std::vector<const Clip*> byStart(const std::vector<Clip>& clips) {
    std::vector<const Clip*> sorted;
    for (const auto& clip : clips) sorted.push_back(&clip);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Clip* a, const Clip* b) { return a->startFrame < b->startFrame; });
    return sorted;
}

// The tail of the outgoing clip that plays on under the incoming clip's transition.
std::optional<Clip> transitionTail(const Clip& outgoing, const Clip& incoming) {
    if (!incoming.incomingTransition) return std::nullopt;
    Clip limited = incoming;
    auto& length = limited.incomingTransition->durationFrames;
    length = std::min(length, std::max<std::int64_t>(incoming.durationFrames, 1));
    if (const auto tail = transitionHandlePlan(outgoing, limited)) {
        const auto kind = limited.incomingTransition->kind;
        const bool dip = kind == TransitionKind::dipToBlack || kind == TransitionKind::dipToWhite;
        length = std::max<std::int64_t>(std::min(length, dip ? 2 * tail->durationFrames : tail->durationFrames), 1);
    }
    return transitionHandlePlan(outgoing, limited);
}

}  // namespace

DeliveryCheckPlan DeliveryCheckPlan::make(const Timeline& timeline, const Resolver& resolver,
                                          std::set<std::string> missingMedia, std::set<std::string> pendingMedia,
                                          std::map<std::string, std::string> mediaNames) {
    DeliveryCheckPlan plan;
    plan.fps = timeline.fps;
    plan.totalFrames = timelineEndFrame(timeline.tracks);
    plan.missingMedia = std::move(missingMedia);
    plan.pendingMedia = std::move(pendingMedia);
    plan.mediaNames = std::move(mediaNames);
    PlanBuilder builder(plan, resolver);

    CheckRangeList mediaVisible, textVisible, invisible, pictureClips, dark, audible;
    std::vector<ClipEdge> edges;
    std::vector<CheckRangeList> layers;
    std::vector<NestedDark> darks;

    for (std::size_t layer = 0; layer < timeline.tracks.size(); ++layer) {
        const Track& track = timeline.tracks[layer];
        const bool pictureTrack = track.type != MediaKind::audio;
        CheckRangeList layerVisible;
        const bool hasTransition = std::any_of(track.clips.begin(), track.clips.end(),
                                               [](const Clip& clip) { return clip.incomingTransition.has_value(); });
        if (pictureTrack && !track.hidden && hasTransition) {
            const auto sorted = byStart(track.clips);
            for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
                const auto tail = transitionTail(*sorted[i], *sorted[i + 1]);
                if (!tail) continue;
                const auto visible = visibleRanges(*tail, Coverage::visible);
                append(mediaVisible, visible);
                if (!tail->mediaRef.empty() && !tail->solidColorHex) {
                    for (const auto& range : visible) builder.recordUse(tail->mediaRef, range, sorted[i]->id, true);
                }
                if (tail->durationFrames != 0) append(layerVisible, visible);
            }
        }
        for (const Clip& clip : track.clips) {
            if (clip.durationFrames <= 0) continue;
            const bool picture = pictureTrack && clip.mediaType != MediaKind::audio;
            if (picture ? track.hidden : track.muted) continue;
            if (picture) {
                CheckRangeList visible;
                if (isNested(clip)) {
                    const auto nested = builder.nestedPicture(clip, clip.id, {clipRange(clip)}, {}, 0);
                    darks.push_back({nested.spans, nested.opaque, layer});
                    visible = nested.visible;
                } else {
                    visible = visibleRanges(clip, Coverage::visible);
                }
                pictureClips.push_back(clipRange(clip));
                const auto hidden = subtract({clipRange(clip)}, normalise(visible));
                append(invisible, hidden);
                edges.push_back({clip.startFrame, clip.id, true});
                edges.push_back({clip.endFrame(), clip.id, false});
                append(layerVisible, visible);
                if (usesMedia(clip)) {
                    for (const auto& range : visible) builder.recordUse(clip.mediaRef, range, clip.id, true);
                }
                if (clip.mediaType == MediaKind::text) {
                    append(textVisible, visible);
                } else {
                    append(mediaVisible, visible);
                    append(dark, subtract(normalise(intendedDarkOf(clip)), hidden));
                }
            } else {
                const auto ranges = isNested(clip) ? builder.nestedSound(clip, clip.id, {}, 0, 1, leftFactor(clip.audioPan),
                                                                         rightFactor(clip.audioPan))
                                                   : audibleRanges(clip);
                if (usesMedia(clip)) {
                    for (const auto& range : ranges) builder.recordUse(clip.mediaRef, range, clip.id, false);
                }
                append(audible, ranges);
            }
        }
        layers.push_back(pictureTrack ? normalise(std::move(layerVisible)) : CheckRangeList{});
    }
    append(dark, resolveNestedDark(darks, layers));

    // Crossfades between touching audio clips play the outgoing clip's handle under the incoming one.
    for (const Track& track : timeline.tracks) {
        if (track.type != MediaKind::audio || track.muted) continue;
        const auto sorted = byStart(track.clips);
        for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
            const Clip& out = *sorted[i];
            const Clip& in = *sorted[i + 1];
            if (in.audioCrossfadeFrames <= 0 || out.mediaType != MediaKind::audio || in.mediaType != MediaKind::audio ||
                isNested(out) || isNested(in) || out.endFrame() != in.startFrame) {
                continue;
            }
            if (!std::isfinite(out.speed) || out.speed <= 0) continue;
            const auto length = std::min(in.audioCrossfadeFrames, std::max<std::int64_t>(in.durationFrames, 0));
            auto handle = clipContinuation(out, in.startFrame, length, "");
            if (!handle) continue;
            handle->id = in.id + "#independent-audio-handle";
            handle->speedCurve.reset();
            handle->volumeTrack.reset();
            handle->volume = clipVolumeGain(out, out.endFrame() - 1);
            const auto ranges = audibleRanges(*handle);
            if (!handle->mediaRef.empty() && !handle->solidColorHex) {
                for (const auto& range : ranges) builder.recordUse(handle->mediaRef, range, out.id, false);
            }
            append(audible, ranges);
        }
    }

    // Audio handles under picture transitions, unless the clip crossfades on its own.
    std::set<std::string> crossfading;
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (clip.audioCrossfadeFrames > 0) crossfading.insert(clip.id);
        }
    }
    for (const auto& handle : transitionAudioHandlePlan(timeline)) {
        if (crossfading.contains(handle.incomingClipId) || handle.outgoingTrackIndex < 0 ||
            static_cast<std::size_t>(handle.outgoingTrackIndex) >= timeline.tracks.size()) {
            continue;
        }
        const Track& track = timeline.tracks[static_cast<std::size_t>(handle.outgoingTrackIndex)];
        if (track.muted || track.clips.empty()) continue;
        const Clip& tail = handle.outgoingHandle;
        const auto owner = std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& clip) {
            return clip.endFrame() == tail.startFrame && clip.mediaRef == tail.mediaRef;
        });
        if (owner == track.clips.end()) continue;
        const auto ranges = audibleRanges(tail);
        if (!tail.mediaRef.empty() && !tail.solidColorHex) {
            for (const auto& range : ranges) builder.recordUse(tail.mediaRef, range, owner->id, false);
        }
        append(audible, ranges);
    }

    const auto media = normalise(mediaVisible);
    const auto text = normalise(textVisible);
    plan.visible = unite(media, text);
    append(dark, subtract(text, media));
    append(dark, subtract(normalise(invisible), *plan.visible));
    plan.intendedDark = normalise(std::move(dark));
    plan.audible = normalise(std::move(audible));
    plan.gaps = gapUses(normalise(pictureClips), edges);
    return plan;
}

}  // namespace klavora::editor
