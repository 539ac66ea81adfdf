#pragma once
// The blade as a value operation: one clip becomes two adjacent halves that together show what the
// clip showed (same media at the same positions, same source coverage), with its keyframes, effect
// keyframes, fades and word cues carried to the half they fall in.

#include "KlavoraEditor/core/model/Clip.h"

#include <optional>
#include <utility>

namespace klavora::editor {

// The halves at project frame `frame`; none unless the frame lies strictly inside the clip, or when
// the source cannot be divided. The left half keeps the id, the right one gets a new one.
std::optional<std::pair<Clip, Clip>> splitClip(const Clip& clip, std::int64_t frame);
// Source frames of the two halves for timeline lengths `left` and `right`.
std::optional<std::pair<std::int64_t, std::int64_t>> splitSourceFrames(const Clip& clip, std::int64_t left,
                                                                       std::int64_t right);

template <class Value>
using SeriesHalves = std::pair<std::optional<KeyframeSeries<Value>>, std::optional<KeyframeSeries<Value>>>;
// Head (keys up to n, closed by a key at n) and tail (keys from n shifted to 0) of a channel.
SeriesHalves<double> splitKeyframedScalar(const std::optional<ScalarSeries>& series, std::int64_t n, double fallback);
SeriesHalves<AxisPair> splitKeyframedPair(const std::optional<PairSeries>& series, std::int64_t n,
                                          const AxisPair& fallback);
SeriesHalves<Crop> splitKeyframedQuad(const std::optional<CropSeries>& series, std::int64_t n, const Crop& fallback);

using WordCues = std::optional<std::vector<WordCue>>;
std::pair<WordCues, WordCues> splitWordTimings(const WordCues& cues, std::int64_t n);

using EffectList = std::optional<std::vector<Effect>>;
std::pair<EffectList, EffectList> splitClipEffectSettings(const EffectList& effects, std::int64_t n);

}  // namespace klavora::editor
