#include "KlavoraEditor/core/grade/CurvePad.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::CurvePad {

namespace {

struct Plot {
    double minX, minY, width, height;
};

Plot plot(const Geometry& pad) {
    return {pad.inset, pad.inset, std::max(pad.size.width - 2 * pad.inset, 1.0),
            std::max(pad.size.height - 2 * pad.inset - pad.band, 1.0)};
}

} // namespace

CurvePoint unitPoint(Point location, const Geometry& pad) {
    const Plot r = plot(pad);
    return {std::clamp((location.x - r.minX) / r.width, 0.0, 1.0),
            std::clamp(1 - (location.y - r.minY) / r.height, 0.0, 1.0)};
}

std::optional<std::size_t> hitIndex(const std::vector<CurvePoint>& points, Point location, const Geometry& pad) {
    const Plot r = plot(pad);
    std::optional<std::size_t> best;
    double bestDistance = 11;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double px = r.minX + points[i].x * r.width, py = r.minY + (1 - points[i].y) * r.height;
        const double d = std::hypot(px - location.x, py - location.y);
        if (d <= bestDistance && (!best || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

std::vector<CurvePoint> movePoint(std::vector<CurvePoint> points, std::size_t index, double x, double y) {
    CurvePoint& p = points[index];
    p.y = std::clamp(y, 0.0, 1.0);
    if (index > 0 && index + 1 < points.size()) {
        p.x = std::max(x, points[index - 1].x + 0.001);
        p.x = std::min(p.x, points[index + 1].x - 0.001);
    }
    return points;
}

std::optional<std::vector<CurvePoint>> removingPoint(const std::vector<CurvePoint>& points, Point location,
                                                     const Geometry& pad) {
    const auto hit = hitIndex(points, location, pad);
    if (!hit || *hit == 0 || *hit + 1 >= points.size() || points.size() <= 2) return std::nullopt;
    std::vector<CurvePoint> out = points;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(*hit));
    return out;
}

} // namespace klavora::editor::CurvePad
