#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

RgbaImage linearWipe(const RgbaImage& image, int direction, double progress, double feather, const PixelRect& rect,
                     TileWorkers& workers) {
    RgbaImage out = cropImage(image, rect);
    if (out.empty() || rect.empty()) return out;
    const double f = std::max(feather, 0.0);
    const double reach = std::clamp(progress, 0.0, 1.0) * (1.0 + f);
    const PixelRect& e = out.extent();
    workers.forRows(e.y, e.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            for (int x = e.x; x < e.right(); ++x, p += 4) {
                // Distance from the edge the wipe starts at, as a fraction of the span it crosses.
                double s = 0;
                switch (direction) {
                case 0: s = (rect.right() - (x + 0.5)) / rect.width; break;
                case 1: s = (x + 0.5 - rect.x) / rect.width; break;
                case 2: s = (rect.bottom() - (y + 0.5)) / rect.height; break;
                default: s = (y + 0.5 - rect.y) / rect.height; break;
                }
                const double m = f > 0 ? std::clamp((reach - s) / f, 0.0, 1.0) : (s < reach ? 1.0 : 0.0);
                const float k = static_cast<float>(m);
                p[0] *= k;
                p[1] *= k;
                p[2] *= k;
                p[3] *= k;
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
