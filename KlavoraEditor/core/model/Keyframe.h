#pragma once
// One key of a keyframe series; `frame` counts from the clip's first frame.

#include "KlavoraEditor/core/model/Interpolation.h"

#include <cstdint>

namespace klavora::editor {

template <class Value>
struct Keyframe {
    int64_t frame = 0;
    Value value{};
    // Governs the segment from this key to the next; unused on the last key.
    Interpolation interpolationOut = Interpolation::linear;

    bool operator==(const Keyframe&) const = default;
};

} // namespace klavora::editor
