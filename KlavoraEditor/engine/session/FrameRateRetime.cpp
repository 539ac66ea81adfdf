#include "KlavoraEditor/engine/session/FrameRateRetime.h"

#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/core/model/TextMotion.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace klavora::editor {

namespace {

constexpr int64_t kFrameLimit = 100'000'000;

template <class V>
bool seriesScales(const std::optional<KeyframeSeries<V>>& series, double ratio) {
    if (!series) return true;
    return std::all_of(series->keyframes.begin(), series->keyframes.end(),
                       [&](const Keyframe<V>& key) { return scaledFrame(key.frame, ratio).has_value(); });
}

// Scaled frames, later keys replacing earlier ones on the same frame; empty becomes absent.
template <class V>
void retimeSeries(std::optional<KeyframeSeries<V>>& series, double ratio) {
    if (!series) return;
    KeyframeSeries<V> out;
    for (Keyframe<V> key : series->keyframes) {
        key.frame = *scaledFrame(key.frame, ratio);
        out.upsert(key);
    }
    if (out.empty()) {
        series.reset();
    } else {
        series = std::move(out);
    }
}

// Visits the six keyframe series of a clip and the series of its effects' parameters.
template <class ClipRef, class Visit>
void forEachKeyframeSeries(ClipRef& clip, Visit visit) {
    visit(clip.opacityTrack);
    visit(clip.positionTrack);
    visit(clip.scaleTrack);
    visit(clip.rotationTrack);
    visit(clip.cropTrack);
    visit(clip.volumeTrack);
    if (!clip.effects) return;
    for (auto& effect : *clip.effects) {
        for (auto& [name, setting] : effect.params) visit(setting.track);
    }
}

bool clipScales(const Clip& clip, double ratio) {
    for (int64_t value : {clip.trimStartFrame, clip.trimEndFrame, clip.fadeInFrames, clip.fadeOutFrames,
                          clip.audioCrossfadeFrames}) {
        if (!scaledFrame(value, ratio)) return false;
    }
    bool scales = true;
    forEachKeyframeSeries(clip, [&](const auto& series) { scales = scales && seriesScales(series, ratio); });
    return scales;
}

// The clips of a track in start order (their positions), with the converted start and length of each.
struct Placement {
    std::size_t index = 0;
    int64_t start = 0;
    int64_t duration = 1;
};

std::optional<std::vector<Placement>> placements(const Track& track, double ratio) {
    std::vector<std::size_t> order(track.clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return track.clips[a].startFrame < track.clips[b].startFrame; });
    std::vector<Placement> out;
    std::optional<int64_t> previousEnd;
    for (std::size_t index : order) {
        const Clip& clip = track.clips[index];
        int64_t end = 0;
        if (__builtin_add_overflow(clip.startFrame, clip.durationFrames, &end)) return std::nullopt;
        auto s = scaledFrame(clip.startFrame, ratio);
        auto e = scaledFrame(end, ratio);
        if (!s || !e) return std::nullopt;
        const int64_t start = previousEnd ? std::max(*s, *previousEnd) : *s;
        int64_t duration = 0;
        if (__builtin_sub_overflow(*e, start, &duration)) return std::nullopt;
        duration = std::max<int64_t>(duration, 1);
        int64_t placedEnd = 0;
        if (__builtin_add_overflow(start, duration, &placedEnd) || placedEnd > kFrameLimit) return std::nullopt;
        out.push_back({index, start, duration});
        previousEnd = placedEnd;
    }
    return out;
}

} // namespace

bool validRetimeRatio(double ratio) { return std::isfinite(ratio) && ratio > 0; }

std::optional<int64_t> scaledFrame(int64_t value, double ratio) {
    const double scaled = std::round(static_cast<double>(value) * ratio);
    if (!std::isfinite(scaled) || scaled < -9.2233720368547758e18 || scaled >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<int64_t>(scaled);
}

bool canRetimeTimeline(const Timeline& timeline, double ratio) {
    if (!validRetimeRatio(ratio)) return false;
    for (const SequenceCue& marker : timeline.markers) {
        auto frame = scaledFrame(marker.frame, ratio);
        if (!frame || *frame < 0 || *frame > kFrameLimit) return false;
    }
    for (const Track& track : timeline.tracks) {
        if (!placements(track, ratio)) return false;
        for (const Clip& clip : track.clips) {
            if (!clipScales(clip, ratio)) return false;
        }
    }
    return true;
}

bool retimeTimeline(Timeline& timeline, double ratio) {
    if (!canRetimeTimeline(timeline, ratio)) return false;
    const double oldRate = static_cast<double>(timeline.fps);
    const double newRate = oldRate * ratio;
    for (SequenceCue& marker : timeline.markers) marker.frame = *scaledFrame(marker.frame, ratio);
    for (Track& track : timeline.tracks) {
        const auto placed = *placements(track, ratio);
        for (const Placement& place : placed) {
            Clip& clip = track.clips[place.index];
            const int64_t oldDuration = clip.durationFrames;
            clip.startFrame = place.start;
            clip.durationFrames = place.duration;
            const int64_t duration = place.duration;
            if (clip.mediaType == MediaKind::text) scaleWordTimings(clip, oldDuration, duration);
            forEachKeyframeSeries(clip, [&](auto& series) { retimeSeries(series, ratio); });
            clip.trimStartFrame = *scaledFrame(clip.trimStartFrame, ratio);
            clip.trimEndFrame = *scaledFrame(clip.trimEndFrame, ratio);
            clip.fadeInFrames = *scaledFrame(clip.fadeInFrames, ratio);
            clip.fadeOutFrames = *scaledFrame(clip.fadeOutFrames, ratio);
            clip.audioCrossfadeFrames = *scaledFrame(clip.audioCrossfadeFrames, ratio);
            clampClipFades(clip);
            if (clip.incomingTransition) {
                const int64_t scaled = scaledFrame(clip.incomingTransition->durationFrames, ratio)
                                           .value_or(clip.incomingTransition->durationFrames);
                clip.incomingTransition->durationFrames = std::clamp<int64_t>(scaled, 1, std::max<int64_t>(duration, 1));
            }
            if (clip.textAnimation) {
                TextMotion& motion = *clip.textAnimation;
                const int64_t perWord = motion.perWordFrames;
                int64_t next = scaledFrame(perWord, ratio).value_or(perWord);
                if (motion.preset == TextMotion::Preset::liveWord && perWord == motionDefaultHoldFrames(oldRate))
                    next = motionDefaultHoldFrames(std::round(newRate));
                motion.perWordFrames = std::clamp<int64_t>(next, 1, TextMotion::kMaximumStepFrames);
            }
            limitClipAnimationToDuration(clip);
        }
        const Clip* previous = nullptr;
        for (const Placement& place : placed) {
            Clip& clip = track.clips[place.index];
            if (clip.audioCrossfadeFrames > 0) {
                clip.audioCrossfadeFrames =
                    std::min(clip.audioCrossfadeFrames, previous ? audioCrossfadeAvailableFrames(*previous, clip) : 0);
            }
            previous = &clip;
        }
    }
    return true;
}

} // namespace klavora::editor
