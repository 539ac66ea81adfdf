#pragma once
// Converting a timeline to another frame rate so that the edit keeps its timing in seconds: every
// frame-valued quantity is scaled by the ratio of the new rate to the old, rounded half away from
// zero, with clips kept in order, at least one frame long and ending by frame 100,000,000.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <optional>

namespace klavora::editor {

// ratio × value rounded half away from zero; none when not finite or outside the 64-bit range.
std::optional<int64_t> scaledFrame(int64_t value, double ratio);
bool validRetimeRatio(double ratio);

// Whether retimeTimeline would succeed.
bool canRetimeTimeline(const Timeline& timeline, double ratio);
// Converts in place; false (the timeline untouched) exactly when canRetimeTimeline is false.
bool retimeTimeline(Timeline& timeline, double ratio);

} // namespace klavora::editor
