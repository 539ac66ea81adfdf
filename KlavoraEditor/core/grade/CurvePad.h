#pragma once
// The geometry shared by the curve editors: the plot rectangle of a pad, pad locations (points,
// y down) to curve coordinates (0...1, y up), hit testing and constrained point moves.

#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <optional>
#include <vector>

namespace klavora::editor::CurvePad {

struct Point {
    double x = 0;
    double y = 0;
};
struct Size {
    double width = 0;
    double height = 0;
};
struct Geometry {
    Size size;
    double inset = 7;
    double band = 0;  // a strip kept free at the bottom
};

enum class Sampling { idle, running, runningStale };

// One drag of a curve point: the working copy of the points, the dragged index, where that point
// was and where the press began, and whether the drag is fine (a fifth of the pointer's travel).
struct Drag {
    std::vector<CurvePoint> points;
    std::size_t index = 0;
    CurvePoint origin;
    Point pressLocation;
    bool fine = false;
};

CurvePoint unitPoint(Point location, const Geometry& pad);
// The point nearest the location within 11 pad points (the earlier of equally near points).
std::optional<std::size_t> hitIndex(const std::vector<CurvePoint>& points, Point location, const Geometry& pad);
// y limited to 0...1; the first and last points keep their x; an interior x stays 0.001 inside its
// neighbours (the upper limit applied last).
std::vector<CurvePoint> movePoint(std::vector<CurvePoint> points, std::size_t index, double x, double y);
// Sorted by x, equal x keeping their order.
std::vector<CurvePoint> sortedByX(std::vector<CurvePoint> points);
// The index of the first point equal to `point` (the size when there is none).
std::size_t indexOfFirst(const std::vector<CurvePoint>& points, const CurvePoint& point);
// A drag's start on `points`: the point under the press, else a new point there, sorted in.
Drag beginDrag(std::vector<CurvePoint> points, Point press, bool fine, const Geometry& pad);
// Where the dragged point goes for a pointer location.
CurvePoint dragTarget(const Drag& drag, Point location, const Geometry& pad);
// The drag's points with the dragged point moved to the target of `location`.
std::vector<CurvePoint> draggedPoints(const Drag& drag, Point location, const Geometry& pad);

// The points without the hit point, when it is interior and more than two points remain.
std::optional<std::vector<CurvePoint>> removingPoint(const std::vector<CurvePoint>& points, Point location,
                                                     const Geometry& pad);

} // namespace klavora::editor::CurvePad
