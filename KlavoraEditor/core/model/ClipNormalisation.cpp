#include "KlavoraEditor/core/model/ClipNormalisation.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

template <class V>
void limit(std::optional<KeyframeSeries<V>>& series, int64_t duration) {
    if (!series) return;
    auto& keys = series->keyframes;
    const bool hadKeys = !keys.empty();
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    std::vector<Keyframe<V>> kept;
    for (const auto& key : keys) {
        if (key.frame < 0 || key.frame > duration) continue;
        if (!kept.empty() && kept.back().frame == key.frame) continue;
        kept.push_back(key);
    }
    keys = std::move(kept);
    if (hadKeys && keys.empty()) series.reset();
}

template <class V>
void dropHead(std::optional<KeyframeSeries<V>>& series, int64_t frames, const V& fallback) {
    if (!series || series->keyframes.empty()) return;
    series = keyframeSeriesTailOf(*series, frames, fallback);
}

} // namespace

void limitClipAnimationToDuration(Clip& clip) {
    const int64_t d = clip.durationFrames;
    limit(clip.opacityTrack, d);
    limit(clip.positionTrack, d);
    limit(clip.scaleTrack, d);
    limit(clip.rotationTrack, d);
    limit(clip.cropTrack, d);
    limit(clip.volumeTrack, d);
    if (clip.effects) {
        for (Effect& effect : *clip.effects) {
            for (auto& [name, setting] : effect.params) limit(setting.track, d);
        }
    }
}

void clampClipFades(Clip& clip) {
    const int64_t d = std::max<int64_t>(clip.durationFrames, 0);
    clip.fadeInFrames = std::clamp<int64_t>(clip.fadeInFrames, 0, d);
    clip.fadeOutFrames = std::clamp<int64_t>(clip.fadeOutFrames, 0, d - clip.fadeInFrames);
    clip.audioCrossfadeFrames = std::clamp<int64_t>(clip.audioCrossfadeFrames, 0, d);
}

void dropClipAnimationHead(Clip& clip, int64_t frames) {
    if (frames <= 0) return;
    const Transform& t = clip.transform;
    dropHead(clip.opacityTrack, frames, clip.opacity);
    // The fallback of a position series is only used without keys, and dropHead skips those.
    dropHead(clip.positionTrack, frames, AxisPair{t.centerX - t.width / 2, t.centerY - t.height / 2});
    dropHead(clip.scaleTrack, frames, AxisPair{t.width, t.height});
    dropHead(clip.rotationTrack, frames, t.rotation);
    dropHead(clip.cropTrack, frames, clip.crop);
    if (clip.volumeTrack && !clip.volumeTrack->empty()) {
        clip.volumeTrack = clip.audioEnvelopeVersion == 1 ? volumeTrackTail(frames, *clip.volumeTrack, 0)
                                                          : keyframeSeriesTail(frames, *clip.volumeTrack, 0);
    }
    if (clip.effects) {
        for (Effect& effect : *clip.effects) {
            for (auto& [name, setting] : effect.params) {
                if (setting.track) dropHead(setting.track, frames, setting.value.value_or(0.0));
            }
        }
    }
}

int64_t audioCrossfadeAvailableFrames(const Clip& previous, const Clip& clip) {
    if (previous.mediaType != MediaKind::audio || previous.endFrame() != clip.startFrame) return 0;
    const double speed = previous.speed > 0 && std::isfinite(previous.speed) ? previous.speed : 1.0;
    const auto handle = static_cast<int64_t>(std::floor(static_cast<double>(previous.trimEndFrame) / speed));
    return std::max<int64_t>(std::min(clip.durationFrames, handle), 0);
}

void scaleWordTimings(Clip& clip, int64_t oldDuration, int64_t newDuration) {
    if (!clip.wordTimings || oldDuration <= 0 || newDuration <= 0) return;
    const double factor = static_cast<double>(newDuration) / static_cast<double>(oldDuration);
    for (WordCue& cue : *clip.wordTimings) {
        auto start = static_cast<int64_t>(std::llround(static_cast<double>(cue.startFrame) * factor));
        auto end = static_cast<int64_t>(std::llround(static_cast<double>(cue.endFrame) * factor));
        cue.startFrame = std::clamp<int64_t>(start, 0, newDuration - 1);
        cue.endFrame = std::clamp<int64_t>(end, cue.startFrame + 1, newDuration);
    }
}

} // namespace klavora::editor
