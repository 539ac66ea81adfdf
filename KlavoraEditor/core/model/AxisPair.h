#pragma once
// A two-component keyframe value: position (x, y) or size (width, height) in canvas fractions.

#include <nlohmann/json_fwd.hpp>

namespace klavora::editor {

struct AxisPair {
    double a = 0;
    double b = 0;

    bool operator==(const AxisPair&) const = default;
};

inline double blend(double p, double q, double t) { return p + (q - p) * t; }
inline AxisPair blend(const AxisPair& p, const AxisPair& q, double t) {
    return {blend(p.a, q.a, t), blend(p.b, q.b, t)};
}

void to_json(nlohmann::json& out, const AxisPair& pair);
void from_json(const nlohmann::json& in, AxisPair& pair);

} // namespace klavora::editor
