#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

RgbaImage motionBlur(const RgbaImage& image, double radius, bool vertical, TileWorkers& workers) {
    if (image.empty() || !(radius >= 0.5) || !std::isfinite(radius)) return image;
    const int r = static_cast<int>(std::lround(std::min(radius, 4000.0)));
    const PixelRect& src = image.extent();
    const PixelRect work = vertical ? PixelRect{src.x, src.y - r, src.width, src.height + 2 * r}
                                    : PixelRect{src.x - r, src.y, src.width + 2 * r, src.height};
    RgbaImage out(work);
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    workers.forRows(work.y, work.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            for (int x = work.x; x < work.right(); ++x, p += 4) {
                float acc[4] = {0, 0, 0, 0};
                for (int k = -r; k <= r; ++k) {
                    const Rgba s = vertical ? image.at(x, y + k) : image.at(x + k, y);
                    acc[0] += s.r;
                    acc[1] += s.g;
                    acc[2] += s.b;
                    acc[3] += s.a;
                }
                for (int c = 0; c < 4; ++c) p[c] = acc[c] * norm;
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
