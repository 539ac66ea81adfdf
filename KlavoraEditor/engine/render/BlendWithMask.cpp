#include "KlavoraEditor/engine/render/ImageOperations.h"

namespace klavora::editor::render {

RgbaImage blendWithMask(const RgbaImage& image, const RgbaImage& background, const RgbaImage& mask,
                        const PixelRect& extent, TileWorkers& workers) {
    RgbaImage out(extent);
    if (out.empty()) return out;
    workers.forRows(extent.y, extent.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            for (int x = extent.x; x < extent.right(); ++x, p += 4) {
                const float m = mask.at(x, y).a;
                const Rgba f = image.at(x, y);
                const Rgba b = background.at(x, y);
                p[0] = f.r * m + b.r * (1 - m);
                p[1] = f.g * m + b.g * (1 - m);
                p[2] = f.b * m + b.b * (1 - m);
                p[3] = f.a * m + b.a * (1 - m);
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
