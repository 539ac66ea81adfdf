#include "KlavoraEditor/engine/editplanning/ClipSplit.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

std::optional<std::int64_t> roundedFrames(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);  // half away from zero
    if (rounded < -9.2e18 || rounded > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

template <class Value>
SeriesHalves<Value> splitSeries(const std::optional<KeyframeSeries<Value>>& series, std::int64_t n, const Value& fallback) {
    if (!series || series->keyframes.empty()) return {series, series};
    KeyframeSeries<Value> head;
    for (const auto& key : series->keyframes)
        if (key.frame <= n) head.keyframes.push_back(key);
    if (head.keyframes.empty() || head.keyframes.back().frame != n)
        head.keyframes.push_back({n, sampleKeyframed<Value, std::int64_t>(*series, n, fallback), Interpolation::smooth});
    return {head, keyframeSeriesTailOf(*series, n, fallback)};
}

// Volume keys of envelope version 1 are cut in the gain domain.
SeriesHalves<double> splitVolumeEnvelope(const ScalarSeries& series, std::int64_t n, double fallback) {
    ScalarSeries head;
    for (const auto& key : series.keyframes)
        if (key.frame <= n) head.keyframes.push_back(key);
    if (head.keyframes.empty() || head.keyframes.back().frame != n)
        head.keyframes.push_back({n, keyframeInterpolate(n, series, fallback), Interpolation::smooth});
    return {head, volumeTrackTail(n, series, fallback)};
}

bool addOverflows(std::int64_t a, std::int64_t b, std::int64_t& out) { return __builtin_add_overflow(a, b, &out); }

}  // namespace

SeriesHalves<double> splitKeyframedScalar(const std::optional<ScalarSeries>& series, std::int64_t n, double fallback) {
    return splitSeries(series, n, fallback);
}
SeriesHalves<AxisPair> splitKeyframedPair(const std::optional<PairSeries>& series, std::int64_t n,
                                          const AxisPair& fallback) {
    return splitSeries(series, n, fallback);
}
SeriesHalves<Crop> splitKeyframedQuad(const std::optional<CropSeries>& series, std::int64_t n, const Crop& fallback) {
    return splitSeries(series, n, fallback);
}

std::pair<WordCues, WordCues> splitWordTimings(const WordCues& cues, std::int64_t n) {
    if (!cues || cues->empty()) return {std::nullopt, std::nullopt};
    std::vector<WordCue> left;
    std::vector<WordCue> right;
    for (const auto& cue : *cues) {
        if (cue.startFrame < n && cue.startFrame < cue.endFrame) left.push_back({cue.text, cue.startFrame, std::min(n, cue.endFrame)});
        if (n < cue.endFrame) {
            WordCue shifted{cue.text, std::max<std::int64_t>(0, cue.startFrame - n), cue.endFrame - n};
            if (shifted.startFrame < shifted.endFrame) right.push_back(std::move(shifted));
        }
    }
    // Each half of a clip with cues keeps at least one.
    if (left.empty()) left.push_back({cues->front().text, std::max<std::int64_t>(0, n - 1), n});
    if (right.empty()) right.push_back({cues->back().text, 0, 1});
    return {std::move(left), std::move(right)};
}

std::pair<EffectList, EffectList> splitClipEffectSettings(const EffectList& effects, std::int64_t n) {
    if (!effects) return {effects, effects};
    auto left = *effects;
    auto right = *effects;
    for (std::size_t i = 0; i < effects->size(); ++i)
        for (const auto& [name, setting] : (*effects)[i].params) {
            if (!setting.track || setting.track->keyframes.empty()) continue;
            auto [head, tail] = splitKeyframedScalar(setting.track, n, setting.value.value_or(0));
            left[i].params[name].track = std::move(head);
            right[i].params[name].track = std::move(tail);
        }
    return {std::move(left), std::move(right)};
}

std::optional<std::pair<std::int64_t, std::int64_t>> splitSourceFrames(const Clip& clip, std::int64_t left,
                                                                       std::int64_t right) {
    if (!clip.speedCurve) {
        auto ls = roundedFrames(clip.speed * static_cast<double>(left));
        auto rs = roundedFrames(clip.speed * static_cast<double>(right));
        if (!ls || !rs) return std::nullopt;
        return std::pair{*ls, *rs};
    }
    const std::int64_t whole = left + right;
    auto total = roundedFrames(clip.speed * static_cast<double>(whole));
    if (!total) return std::nullopt;
    auto consumed =
        roundedFrames(clip.speedCurve->sourcePosition(static_cast<double>(left) / static_cast<double>(whole)) *
                      static_cast<double>(*total));
    if (!consumed) return std::nullopt;
    const std::int64_t ls = std::min(std::max<std::int64_t>(*total - 1, 1), std::max<std::int64_t>(*consumed, 1));
    const std::int64_t rs = *total - ls;
    if (rs < 1) return std::nullopt;
    return std::pair{ls, rs};
}

std::optional<std::pair<Clip, Clip>> splitClip(const Clip& clip, std::int64_t frame) {
    const std::int64_t s = clip.startFrame;
    const std::int64_t d = clip.durationFrames;
    if (!(s < frame && frame < s + d)) return std::nullopt;
    const std::int64_t l = frame - s;
    const std::int64_t r = d - l;
    const auto source = splitSourceFrames(clip, l, r);
    if (!source) return std::nullopt;
    const auto [ls, rs] = *source;

    Clip left = clip;
    Clip right = clip;
    left.durationFrames = l;
    right.id = makeUuidString();
    right.startFrame = frame;
    right.durationFrames = r;
    if (addOverflows(clip.trimEndFrame, rs, left.trimEndFrame) || addOverflows(clip.trimStartFrame, ls, right.trimStartFrame))
        return std::nullopt;

    if (clip.speedCurve) {
        const double q = static_cast<double>(ls) / static_cast<double>(ls + rs);
        auto halfSpeed = [&](Clip& half, std::optional<SpeedCurve> slice, std::int64_t sourceFrames, std::int64_t frames) {
            const double rate = static_cast<double>(sourceFrames) / static_cast<double>(frames);
            if (std::isfinite(rate) && rate > 0) half.speed = std::clamp(rate, 0.01, 1000.0);
            half.speedCurve = slice && !slice->isConstant() ? slice : std::nullopt;
        };
        halfSpeed(left, clip.speedCurve->slice(0, q), ls, l);
        halfSpeed(right, clip.speedCurve->slice(q, 1), rs, r);
    }

    std::tie(left.wordTimings, right.wordTimings) = splitWordTimings(clip.wordTimings, l);
    std::tie(left.opacityTrack, right.opacityTrack) = splitKeyframedScalar(clip.opacityTrack, l, clip.opacity);
    std::tie(left.positionTrack, right.positionTrack) = splitKeyframedPair(clip.positionTrack, l, AxisPair{0, 0});
    std::tie(left.scaleTrack, right.scaleTrack) = splitKeyframedPair(clip.scaleTrack, l, AxisPair{1, 1});
    std::tie(left.rotationTrack, right.rotationTrack) = splitKeyframedScalar(clip.rotationTrack, l, 0);
    std::tie(left.cropTrack, right.cropTrack) = splitKeyframedQuad(clip.cropTrack, l, clip.crop);
    if (clip.audioEnvelopeVersion == 1 && clip.volumeTrack && !clip.volumeTrack->keyframes.empty())
        std::tie(left.volumeTrack, right.volumeTrack) = splitVolumeEnvelope(*clip.volumeTrack, l, clip.volume);
    else
        std::tie(left.volumeTrack, right.volumeTrack) = splitKeyframedScalar(clip.volumeTrack, l, clip.volume);
    std::tie(left.effects, right.effects) = splitClipEffectSettings(clip.effects, l);

    left.fadeInFrames = std::min(l, std::max<std::int64_t>(0, clip.fadeInFrames));
    left.fadeOutFrames = 0;
    left.audioCrossfadeFrames = std::min(std::max<std::int64_t>(0, l), std::max<std::int64_t>(0, clip.audioCrossfadeFrames));
    right.fadeInFrames = 0;
    right.fadeOutFrames = std::min(r, std::max<std::int64_t>(0, clip.fadeOutFrames));
    right.audioCrossfadeFrames = 0;
    right.incomingTransition.reset();
    return std::pair{std::move(left), std::move(right)};
}

}  // namespace klavora::editor
