#pragma once
// Screen geometry in points, origin at the top left of the main display, y downwards.

#include "platform/media/geometry.h"

#include <algorithm>
#include <cmath>

namespace platform::desktop {

using Point = platform::media::Point;
using Size = platform::media::Size;

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const Rect&) const = default;
    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
    double w() const { return std::abs(width); }
    double h() const { return std::abs(height); }
    bool isEmpty() const { return !(w() > 0) || !(h() > 0); }
    Point center() const { return {minX() + w() / 2, minY() + h() / 2}; }
    // Minimum edges inside, maximum edges outside.
    bool contains(Point p) const {
        return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    bool containsRect(const Rect& r) const {
        return r.minX() >= minX() && r.minY() >= minY() && r.maxX() <= maxX() && r.maxY() <= maxY();
    }
    bool intersects(const Rect& r) const {
        if (isEmpty() || r.isEmpty()) return false;
        return r.minX() < maxX() && minX() < r.maxX() && r.minY() < maxY() && minY() < r.maxY();
    }
    Rect intersection(const Rect& r) const {
        double x0 = std::max(minX(), r.minX());
        double y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX());
        double y1 = std::min(maxY(), r.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect insetBy(double d) const { return {minX() + d, minY() + d, w() - 2 * d, h() - 2 * d}; }
};

}  // namespace platform::desktop
