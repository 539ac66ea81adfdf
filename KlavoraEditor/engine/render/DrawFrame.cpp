#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

void drawFrame(RgbaImage& target, const platform::media::VideoFrame& frame, const PixelRect& sourceRect,
               const AffineTransform& m, float alpha, BlendMode mode, TileWorkers& workers) {
    const float* unit = unitFloatOfByte();
    const PixelRect src = sourceRect.intersected({0, 0, frame.width, frame.height});
    if (src.empty() || target.empty() || !(alpha > 0) ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return;
    const auto inverse = inverted(m);
    if (!inverse) return;
    const AffineTransform& inv = *inverse;
    const Rect placed = m.apply(Rect{double(src.x), double(src.y), double(src.width), double(src.height)});
    const PixelRect area = pixelRectAround(placed).grown(1).intersected(target.extent());
    if (area.empty()) return;
    const float k = std::min(alpha, 1.0f);
    workers.forRows(area.y, area.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = target.row(y) + static_cast<std::size_t>(area.x - target.extent().x) * 4;
            const double cy = y + 0.5;
            double u = inv.a * (area.x + 0.5) + inv.c * cy + inv.tx - 0.5;
            double v = inv.b * (area.x + 0.5) + inv.d * cy + inv.ty - 0.5;
            for (int x = 0; x < area.width; ++x, p += 4, u += inv.a, v += inv.b) {
                if (u <= src.x - 1 || v <= src.y - 1 || u >= src.right() || v >= src.bottom()) continue;
                const int ix = static_cast<int>(std::floor(u));
                const int iy = static_cast<int>(std::floor(v));
                const float tx = static_cast<float>(u - ix);
                const float ty = static_cast<float>(v - iy);
                float s[4] = {0, 0, 0, 0};
                const float weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
                for (int j = 0; j < 4; ++j) {
                    const int sx = ix + (j & 1);
                    const int sy = iy + (j >> 1);
                    if (weights[j] == 0 || sx < src.x || sy < src.y || sx >= src.right() || sy >= src.bottom())
                        continue;
                    const std::uint8_t* q =
                        frame.pixels.data() + static_cast<std::size_t>(sy) * frame.stride + static_cast<std::size_t>(sx) * 4;
                    const float a = unit[q[3]] * weights[j];
                    s[0] += unit[q[2]] * a;
                    s[1] += unit[q[1]] * a;
                    s[2] += unit[q[0]] * a;
                    s[3] += a;
                }
                if (s[3] <= 0) continue;
                if (mode == BlendMode::normal) {
                    const float sa = s[3] * k;
                    const float rest = 1 - sa;
                    p[0] = s[0] * k + p[0] * rest;
                    p[1] = s[1] * k + p[1] * rest;
                    p[2] = s[2] * k + p[2] * rest;
                    p[3] = sa + p[3] * rest;
                } else {
                    // The blend sees the whole picture; the opacity fades between before and after.
                    const Rgba b = blendPixel(mode, {s[0], s[1], s[2], s[3]}, {p[0], p[1], p[2], p[3]});
                    p[0] = p[0] * (1 - k) + b.r * k;
                    p[1] = p[1] * (1 - k) + b.g * k;
                    p[2] = p[2] * (1 - k) + b.b * k;
                    p[3] = p[3] * (1 - k) + b.a * k;
                }
            }
        }
    });
}

}  // namespace klavora::editor::render
