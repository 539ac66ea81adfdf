#pragma once
// A half-open range of timeline frames, [start, end).

#include <cstdint>

namespace klavora::editor {

struct FrameRange {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const FrameRange&) const = default;
};

}  // namespace klavora::editor
