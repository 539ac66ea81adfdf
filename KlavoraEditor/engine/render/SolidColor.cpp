#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

PixelRect pixelRectOf(const Rect& r) {
    const int x0 = static_cast<int>(std::lround(r.x));
    const int y0 = static_cast<int>(std::lround(r.y));
    const int x1 = static_cast<int>(std::lround(r.x + r.width));
    const int y1 = static_cast<int>(std::lround(r.y + r.height));
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

PixelRect pixelRectAround(const Rect& r) {
    if (!(r.width > 0) || !(r.height > 0)) return {};
    constexpr double kLimit = 1 << 28;
    const int x0 = static_cast<int>(std::floor(std::clamp(r.x, -kLimit, kLimit)));
    const int y0 = static_cast<int>(std::floor(std::clamp(r.y, -kLimit, kLimit)));
    const int x1 = static_cast<int>(std::ceil(std::clamp(r.x + r.width, -kLimit, kLimit)));
    const int y1 = static_cast<int>(std::ceil(std::clamp(r.y + r.height, -kLimit, kLimit)));
    return {x0, y0, x1 - x0, y1 - y0};
}

void fillSolid(RgbaImage& image, Rgba color, const PixelRect& extent, TileWorkers& workers) {
    image.reshape(extent);
    if (image.empty()) return;
    workers.forRows(extent.y, extent.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < extent.width; ++x, p += 4) {
                p[0] = color.r;
                p[1] = color.g;
                p[2] = color.b;
                p[3] = color.a;
            }
        }
    });
}

RgbaImage solidColor(Rgba color, const PixelRect& extent) {
    RgbaImage out(extent);
    if (out.empty()) return out;
    float* p = out.data();
    const std::size_t n = static_cast<std::size_t>(extent.width) * static_cast<std::size_t>(extent.height);
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        p[0] = color.r;
        p[1] = color.g;
        p[2] = color.b;
        p[3] = color.a;
    }
    return out;
}

}  // namespace klavora::editor::render
