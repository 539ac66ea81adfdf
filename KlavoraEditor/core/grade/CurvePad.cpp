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

std::vector<CurvePoint> sortedByX(std::vector<CurvePoint> points) {
    std::stable_sort(points.begin(), points.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    return points;
}

std::size_t indexOfFirst(const std::vector<CurvePoint>& points, const CurvePoint& point) {
    return static_cast<std::size_t>(std::find(points.begin(), points.end(), point) - points.begin());
}

Drag beginDrag(std::vector<CurvePoint> points, Point press, bool fine, const Geometry& pad) {
    Drag drag;
    drag.pressLocation = press;
    drag.fine = fine;
    if (auto hit = hitIndex(points, press, pad)) {
        drag.index = *hit;
        drag.points = std::move(points);
    } else {
        const CurvePoint added = unitPoint(press, pad);
        points.push_back(added);
        drag.points = sortedByX(std::move(points));
        drag.index = indexOfFirst(drag.points, added);
    }
    drag.origin = drag.points[drag.index];
    return drag;
}

CurvePoint dragTarget(const Drag& drag, Point location, const Geometry& pad) {
    const CurvePoint at = unitPoint(location, pad);
    if (!drag.fine) return at;
    const CurvePoint press = unitPoint(drag.pressLocation, pad);
    return {drag.origin.x + 0.2 * (at.x - press.x), drag.origin.y + 0.2 * (at.y - press.y)};
}

std::vector<CurvePoint> draggedPoints(const Drag& drag, Point location, const Geometry& pad) {
    const CurvePoint target = dragTarget(drag, location, pad);
    return movePoint(drag.points, drag.index, target.x, target.y);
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
