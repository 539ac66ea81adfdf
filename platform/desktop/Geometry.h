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
    double min_x() const { return std::min(x, x + width); }
    double min_y() const { return std::min(y, y + height); }
    double max_x() const { return std::max(x, x + width); }
    double max_y() const { return std::max(y, y + height); }
    double w() const { return std::abs(width); }
    double h() const { return std::abs(height); }
    bool is_empty() const { return !(w() > 0) || !(h() > 0); }
    Point center() const { return {min_x() + w() / 2, min_y() + h() / 2}; }
    // Minimum edges inside, maximum edges outside.
    bool contains(Point p) const {
        return !is_empty() && p.x >= min_x() && p.x < max_x() && p.y >= min_y() && p.y < max_y();
    }
    bool contains_rect(const Rect& r) const {
        return r.min_x() >= min_x() && r.min_y() >= min_y() && r.max_x() <= max_x() && r.max_y() <= max_y();
    }
    bool intersects(const Rect& r) const {
        if (is_empty() || r.is_empty()) return false;
        return r.min_x() < max_x() && min_x() < r.max_x() && r.min_y() < max_y() && min_y() < r.max_y();
    }
    Rect intersection(const Rect& r) const {
        double x0 = std::max(min_x(), r.min_x());
        double y0 = std::max(min_y(), r.min_y());
        double x1 = std::min(max_x(), r.max_x());
        double y1 = std::min(max_y(), r.max_y());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect inset_by(double d) const { return {min_x() + d, min_y() + d, w() - 2 * d, h() - 2 * d}; }
};

}  // namespace platform::desktop
