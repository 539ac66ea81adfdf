#pragma once
// Fractions of the source picture cut away at each edge.

#include "KlavoraEditor/core/model/AxisPair.h"

#include <nlohmann/json_fwd.hpp>

namespace klavora::editor {

struct Crop {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    bool operator==(const Crop&) const = default;

    bool isIdentity() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Every field finite and within 0...1, left + right < 1 and top + bottom < 1.
    bool isValid() const;
};

// The kept region of a source picture of `width` x `height` pixels, top-left origin.
struct CropRegion {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const CropRegion&) const = default;
};

// Never less than one pixel in either direction.
CropRegion cropRegion(const Crop& crop, double width, double height);

inline Crop blend(const Crop& p, const Crop& q, double t) {
    return {blend(p.left, q.left, t), blend(p.top, q.top, t), blend(p.right, q.right, t),
            blend(p.bottom, q.bottom, t)};
}

void to_json(nlohmann::json& out, const Crop& crop);
void from_json(const nlohmann::json& in, Crop& crop);

} // namespace klavora::editor
