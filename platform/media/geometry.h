#pragma once
// Plane geometry of pictures: sizes, rectangles and affine transforms in the row-vector convention
// of movie files (x' = a*x + c*y + tx, y' = b*x + d*y + ty).

#include <string>

namespace platform::media {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counterclockwise in the movie's y-down picture space looks clockwise on screen.
    static AffineTransform rotation(double radians);

    bool is_identity() const { return *this == AffineTransform{}; }
    // This transform followed by `next`.
    AffineTransform then(const AffineTransform& next) const;
    Point apply(Point p) const;
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const;
    // Clockwise turn of the picture this transform gives, in whole quarter turns: 0, 90, 180 or 270;
    // other angles are rounded to the nearest quarter.
    int quarter_turn_degrees() const;

    bool operator==(const AffineTransform&) const = default;
    std::string to_string() const;
};

}  // namespace platform::media
