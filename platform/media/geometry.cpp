#include "platform/media/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace platform::media {

AffineTransform AffineTransform::rotation(double radians) {
    const double cs = std::cos(radians);
    const double sn = std::sin(radians);
    return {cs, sn, -sn, cs, 0, 0};
}

AffineTransform AffineTransform::then(const AffineTransform& n) const {
    // clang-format off
    return {a * n.a + b * n.c,          a * n.b + b * n.d,
            c * n.a + d * n.c,          c * n.b + d * n.d,
            tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
    // clang-format on
}

Point AffineTransform::apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

Rect AffineTransform::apply(const Rect& r) const {
    const Point corners[] = {apply(Point{r.x, r.y}), apply(Point{r.x + r.width, r.y}),
                             apply(Point{r.x, r.y + r.height}), apply(Point{r.x + r.width, r.y + r.height})};
    double min_x = corners[0].x, max_x = corners[0].x, min_y = corners[0].y, max_y = corners[0].y;
    for (const Point& p : corners) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    return {min_x, min_y, max_x - min_x, max_y - min_y};
}

int AffineTransform::quarter_turn_degrees() const {
    const double degrees = std::atan2(b, a) * 180.0 / std::numbers::pi;
    int quarter = static_cast<int>(std::lround(degrees / 90.0)) * 90;
    return ((quarter % 360) + 360) % 360;
}

std::string AffineTransform::to_string() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "[%g %g %g %g %g %g]", a, b, c, d, tx, ty);
    return buffer;
}

}  // namespace platform::media
