#pragma once
// A clip's effective values at a frame: transform, opacity, fade level, gain and volume keys.
// Pure functions; frames are timeline frames unless named local.

#include "KlavoraEditor/core/model/Clip.h"

#include <optional>

namespace klavora::editor {

Transform clipAnimationSample(const Clip& clip, int64_t frame);
Transform clipAnimationSampleAtTime(const Clip& clip, double frame);
bool clipHasTransformAnimation(const Clip& clip);
double clipOpacityAt(const Clip& clip, int64_t frame);
double clipFadeLevel(const Clip& clip, int64_t frame);
double clipGainAt(const Clip& clip, int64_t frame);
std::optional<double> clipVolumeDecibelsAt(const Clip& clip, int64_t frame);

// Linear gain of a decibel value: 0 at or below -60 dB, capped at +15 dB.
double gainForDecibels(double decibels);

// Volume keys interpolated in amplitude, not in decibels; the result lies in -60...15.
double keyframeInterpolate(int64_t localFrame, const ScalarSeries& series, double fallback);

// The series from `localFrame` on, shifted so that frame becomes 0, with a key at 0 (sampled, with
// the interpolation of the key before it) when none sits there; none when no key would remain.
std::optional<ScalarSeries> keyframeSeriesTail(int64_t localFrame, const ScalarSeries& series, double fallback);
// The same cut for volume keys of envelope version 1: the key inserted at 0 takes the
// amplitude-domain value.
std::optional<ScalarSeries> volumeTrackTail(int64_t localFrame, const ScalarSeries& series, double fallback);

} // namespace klavora::editor
