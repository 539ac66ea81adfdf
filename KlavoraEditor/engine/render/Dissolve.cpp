#include "KlavoraEditor/engine/render/ImageOperations.h"

namespace klavora::editor::render {

RgbaImage dissolve(const RgbaImage& from, const RgbaImage& to, double t, TileWorkers& workers) {
    RgbaImage out(from.extent().united(to.extent()));
    if (out.empty()) return out;
    const float wt = static_cast<float>(t);
    const float wf = 1.0f - wt;
    const PixelRect& e = out.extent();
    workers.forRows(e.y, e.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            for (int x = e.x; x < e.right(); ++x, p += 4) {
                const Rgba f = from.at(x, y);
                const Rgba g = to.at(x, y);
                p[0] = f.r * wf + g.r * wt;
                p[1] = f.g * wf + g.g * wt;
                p[2] = f.b * wf + g.b * wt;
                p[3] = f.a * wf + g.a * wt;
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
