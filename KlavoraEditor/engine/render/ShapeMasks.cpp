#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

namespace {

void putWhite(float* p, float coverage) { p[0] = p[1] = p[2] = p[3] = coverage; }

}  // namespace

RgbaImage roundedRectangleMask(const Rect& r, double radius) {
    RgbaImage out(pixelRectAround(r));
    if (out.empty()) return out;
    const double halfW = r.width / 2;
    const double halfH = r.height / 2;
    const double rho = std::clamp(radius, 0.0, std::min(halfW, halfH));
    const double cx = r.x + halfW;
    const double cy = r.y + halfH;
    const PixelRect& e = out.extent();
    for (int y = e.y; y < e.bottom(); ++y) {
        float* p = out.row(y);
        for (int x = e.x; x < e.right(); ++x, p += 4) {
            // Signed distance to the rounded box; one pixel of ramp across the edge.
            const double qx = std::fabs(x + 0.5 - cx) - (halfW - rho);
            const double qy = std::fabs(y + 0.5 - cy) - (halfH - rho);
            const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
            const double d = outside + std::min(std::max(qx, qy), 0.0) - rho;
            putWhite(p, static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0)));
        }
    }
    return out;
}

RgbaImage radialGradientMask(platform::media::Point center, double inner, double outer, double sx, double sy,
                             const Rect& crop) {
    RgbaImage out(pixelRectAround(crop));
    if (out.empty() || !(sx > 0) || !(sy > 0)) return {};
    const double span = std::max(outer - inner, 1e-9);
    const PixelRect& e = out.extent();
    for (int y = e.y; y < e.bottom(); ++y) {
        float* p = out.row(y);
        for (int x = e.x; x < e.right(); ++x, p += 4) {
            const double d = std::hypot((x + 0.5 - center.x) / sx, (y + 0.5 - center.y) / sy);
            putWhite(p, static_cast<float>(std::clamp((outer - d) / span, 0.0, 1.0)));
        }
    }
    return out;
}

}  // namespace klavora::editor::render
