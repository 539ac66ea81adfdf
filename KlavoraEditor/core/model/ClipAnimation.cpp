#include "KlavoraEditor/core/model/ClipAnimation.h"

#include "KlavoraEditor/core/model/KeyframeSampling.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr double kSilence = -60;
constexpr double kCeiling = 15;

template <class Frame, class PairSampler, class ScalarSampler>
Transform sampleTransform(const Clip& clip, Frame local, PairSampler pair, ScalarSampler scalar) {
    const Transform& base = clip.transform;
    AxisPair size{base.width, base.height};
    if (clip.scaleTrack) size = pair(*clip.scaleTrack, local, size);
    AxisPair corner{base.centerX - size.a / 2, base.centerY - size.b / 2};
    if (clip.positionTrack && !clip.positionTrack->empty()) corner = pair(*clip.positionTrack, local, AxisPair{0, 0});
    double rotation = clip.rotationTrack ? scalar(*clip.rotationTrack, local, base.rotation) : base.rotation;
    Transform result = base;
    result.centerX = corner.a + size.a / 2;
    result.centerY = corner.b + size.b / 2;
    result.width = size.a;
    result.height = size.b;
    result.rotation = rotation;
    return result;
}

double rampLevel(int64_t position, int64_t length, Interpolation shape) {
    if (length < 1) return 1;
    double t = std::min(static_cast<double>(position) / static_cast<double>(length), 1.0);
    return shape == Interpolation::smooth ? smoothstep(t) : t;
}

double volumeDecibels(const Clip& clip, int64_t local) {
    if (clip.audioEnvelopeVersion == 1) return keyframeInterpolate(local, *clip.volumeTrack, 0);
    return sampleKeyframedScalar(local, *clip.volumeTrack, 0);
}

} // namespace

Transform clipAnimationSample(const Clip& clip, int64_t frame) {
    return sampleTransform(
        clip, frame - clip.startFrame,
        [](const PairSeries& s, int64_t f, const AxisPair& fb) { return sampleKeyframedPair(f, s, fb); },
        [](const ScalarSeries& s, int64_t f, double fb) { return sampleKeyframedScalar(f, s, fb); });
}

Transform clipAnimationSampleAtTime(const Clip& clip, double frame) {
    return sampleTransform(clip, frame - static_cast<double>(clip.startFrame), sampleKeyframedPairAtTime,
                           sampleKeyframedScalarAtTime);
}

bool clipHasTransformAnimation(const Clip& clip) {
    return (clip.positionTrack && !clip.positionTrack->empty()) || (clip.scaleTrack && !clip.scaleTrack->empty()) ||
           (clip.rotationTrack && !clip.rotationTrack->empty());
}

double clipFadeLevel(const Clip& clip, int64_t frame) {
    const int64_t local = frame - clip.startFrame;
    if (local < 0) return 0;
    const int64_t remaining = clip.durationFrames - local;
    if (remaining < 0) return 0;
    return std::min(rampLevel(local, clip.fadeInFrames, clip.fadeInInterpolation),
                    rampLevel(remaining, clip.fadeOutFrames, clip.fadeOutInterpolation));
}

double clipOpacityAt(const Clip& clip, int64_t frame) {
    const int64_t local = frame - clip.startFrame;
    double value = clip.opacityTrack ? sampleKeyframedScalar(local, *clip.opacityTrack, clip.opacity) : clip.opacity;
    if (clip.mediaType == MediaKind::audio) return value;
    if (clip.fadeInFrames > 0 || clip.fadeOutFrames > 0) value *= clipFadeLevel(clip, frame);
    if (clip.incomingTransition) {
        value *= transitionProgressValue(frame, clip.startFrame, clip.incomingTransition->kind,
                                         clip.incomingTransition->durationFrames);
    }
    return value;
}

double gainForDecibels(double decibels) {
    if (decibels <= kSilence) return 0;
    return std::pow(10.0, std::min(decibels, kCeiling) / 20.0);
}

double clipGainAt(const Clip& clip, int64_t frame) {
    double factor = clip.volume;
    if (clip.volumeTrack && !clip.volumeTrack->empty()) {
        factor = gainForDecibels(volumeDecibels(clip, frame - clip.startFrame)) * clip.volume;
    }
    return factor * clipFadeLevel(clip, frame);
}

std::optional<double> clipVolumeDecibelsAt(const Clip& clip, int64_t frame) {
    if (frame < clip.startFrame || frame >= clip.startFrame + clip.durationFrames) return std::nullopt;
    if (!clip.volumeTrack || clip.volumeTrack->empty()) return std::nullopt;
    return volumeDecibels(clip, frame - clip.startFrame);
}

double keyframeInterpolate(int64_t f, const ScalarSeries& series, double fallback) {
    const auto& keys = series.keyframes;
    if (keys.empty()) return fallback;
    if (keys.size() == 1 || f <= keys.front().frame) return keys.front().value;
    if (f >= keys.back().frame) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), f,
                                 [](int64_t v, const Keyframe<double>& k) { return v < k.frame; });
    auto prev = next - 1;
    if (f == prev->frame || prev->interpolationOut == Interpolation::hold) return prev->value;
    const int64_t span = next->frame - prev->frame;
    if (span <= 0) return next->value;
    double t = static_cast<double>(f - prev->frame) / static_cast<double>(span);
    if (prev->interpolationOut == Interpolation::smooth) t = smoothstep(t);
    const double g0 = gainForDecibels(prev->value);
    const double g = g0 + t * (gainForDecibels(next->value) - g0);
    if (g <= 0) return kSilence;
    return std::clamp(20 * std::log10(g), kSilence, kCeiling);
}

std::optional<ScalarSeries> keyframeSeriesTail(int64_t localFrame, const ScalarSeries& series, double fallback) {
    return keyframeSeriesTailOf(series, localFrame, fallback);
}

std::optional<ScalarSeries> volumeTrackTail(int64_t localFrame, const ScalarSeries& series, double fallback) {
    auto tail = keyframeSeriesTail(localFrame, series, fallback);
    if (!tail) return std::nullopt;
    if (series.keyAt(localFrame) != nullptr) return tail;
    if (tail->keyframes.empty() || tail->keyframes.front().frame != 0) return tail;
    tail->keyframes.front().value = keyframeInterpolate(localFrame, series, fallback);
    return tail;
}

} // namespace klavora::editor
