#pragma once
// The one sampling rule of keyframed properties: before the first key its value holds, after the
// last key its value holds, between keys the earlier key's interpolation decides. O(log n), no
// allocation.

#include "KlavoraEditor/core/model/KeyframeSeries.h"

#include <algorithm>
#include <optional>

namespace klavora::editor {

template <class Value, class Frame>
Value sampleKeyframed(const KeyframeSeries<Value>& series, Frame frame, const Value& fallback) {
    const auto& keys = series.keyframes;
    const std::size_t n = keys.size();
    if (n == 0) return fallback;
    if (n == 1 || frame <= static_cast<Frame>(keys.front().frame)) return keys.front().value;
    if (frame >= static_cast<Frame>(keys.back().frame)) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                 [](Frame f, const Keyframe<Value>& key) { return f < static_cast<Frame>(key.frame); });
    auto prev = next - 1;
    const int64_t span = next->frame - prev->frame;
    if (span <= 0) return next->value;
    double t = (static_cast<double>(frame) - static_cast<double>(prev->frame)) / static_cast<double>(span);
    switch (prev->interpolationOut) {
    case Interpolation::hold: return prev->value;
    case Interpolation::smooth: t = smoothstep(t); break;
    case Interpolation::linear: break;
    }
    return blend(prev->value, next->value, t);
}

// The series from `frame` on, shifted so that `frame` becomes 0, with a key at 0 (the sampled value,
// with the interpolation of the key before it) when none sits there. None for a series without keys.
template <class Value>
std::optional<KeyframeSeries<Value>> keyframeSeriesTailOf(const KeyframeSeries<Value>& series, int64_t frame,
                                                          const Value& fallback) {
    if (series.keyframes.empty()) return std::nullopt;
    KeyframeSeries<Value> tail;
    const std::size_t first = series.lowerBound(frame);
    for (std::size_t i = first; i < series.keyframes.size(); ++i) {
        Keyframe<Value> key = series.keyframes[i];
        key.frame -= frame;
        tail.keyframes.push_back(key);
    }
    if (tail.keyframes.empty() || tail.keyframes.front().frame != 0) {
        Interpolation before = first > 0 ? series.keyframes[first - 1].interpolationOut : Interpolation::smooth;
        tail.keyframes.insert(tail.keyframes.begin(),
                              Keyframe<Value>{0, sampleKeyframed<Value, int64_t>(series, frame, fallback), before});
    }
    return tail;
}

inline double sampleKeyframedScalar(int64_t frame, const ScalarSeries& series, double fallback) {
    return sampleKeyframed<double, int64_t>(series, frame, fallback);
}
inline AxisPair sampleKeyframedPair(int64_t frame, const PairSeries& series, const AxisPair& fallback) {
    return sampleKeyframed<AxisPair, int64_t>(series, frame, fallback);
}
inline Crop sampleKeyframedQuad(int64_t frame, const CropSeries& series, const Crop& fallback) {
    return sampleKeyframed<Crop, int64_t>(series, frame, fallback);
}

// The same rule at a fractional clip-relative frame.
inline double sampleKeyframedScalarAtTime(const ScalarSeries& series, double frame, double fallback) {
    return sampleKeyframed<double, double>(series, frame, fallback);
}
inline AxisPair sampleKeyframedPairAtTime(const PairSeries& series, double frame, const AxisPair& fallback) {
    return sampleKeyframed<AxisPair, double>(series, frame, fallback);
}

} // namespace klavora::editor
