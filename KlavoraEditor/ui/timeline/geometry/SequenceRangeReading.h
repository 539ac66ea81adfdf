#pragma once
// Reading a marked timeline range: its ends are stored in the order they were marked, so readers
// take the smaller end as the start; equal ends mean no range.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <algorithm>
#include <optional>

namespace klavora::editor {

inline std::optional<FrameRange> orderedRange(const SequenceRangeSelection& range) {
    if (range.startFrame == range.endFrame) return std::nullopt;
    return FrameRange{std::min(range.startFrame, range.endFrame), std::max(range.startFrame, range.endFrame)};
}

inline std::optional<FrameRange> orderedRange(const std::optional<SequenceRangeSelection>& range) {
    return range ? orderedRange(*range) : std::nullopt;
}

}  // namespace klavora::editor
