#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>
#include <cstring>

namespace klavora::editor::render {

namespace {

bool isWholeTranslation(const AffineTransform& m) {
    return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == std::round(m.tx) && m.ty == std::round(m.ty) &&
           std::fabs(m.tx) < (1 << 28) && std::fabs(m.ty) < (1 << 28);
}

}  // namespace

std::optional<AffineTransform> inverted(const AffineTransform& m) {
    const double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
    return AffineTransform{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.ty - m.d * m.tx) / det,
                           (m.b * m.tx - m.a * m.ty) / det};
}

RgbaImage transformImage(const RgbaImage& image, const AffineTransform& m, const PixelRect& bounds,
                         TileWorkers& workers) {
    if (image.empty()) return {};
    const PixelRect& src = image.extent();
    if (isWholeTranslation(m)) {
        const int dx = static_cast<int>(m.tx);
        const int dy = static_cast<int>(m.ty);
        const PixelRect moved{src.x + dx, src.y + dy, src.width, src.height};
        RgbaImage out(moved.intersected(bounds));
        if (out.empty()) return out;
        const PixelRect& e = out.extent();
        const std::size_t offset = static_cast<std::size_t>(e.x - moved.x) * 4;
        for (int y = e.y; y < e.bottom(); ++y)
            std::memcpy(out.row(y), image.row(y - dy) + offset, out.rowFloats() * sizeof(float));
        return out;
    }
    const auto inverse = inverted(m);
    if (!inverse) return {};
    const AffineTransform& inv = *inverse;
    const Rect placed = m.apply(Rect{double(src.x), double(src.y), double(src.width), double(src.height)});
    // One pixel of margin for the soft edge bilinear sampling gives the picture's border.
    RgbaImage out(pixelRectAround(placed).grown(1).intersected(bounds));
    if (out.empty()) return out;
    const PixelRect& e = out.extent();
    const int sw = src.width;
    const int sh = src.height;
    workers.forRows(e.y, e.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            const double cy = y + 0.5;
            // Source position of the first pixel centre, relative to the source extent's pixel centres.
            double u = inv.a * (e.x + 0.5) + inv.c * cy + inv.tx - src.x - 0.5;
            double v = inv.b * (e.x + 0.5) + inv.d * cy + inv.ty - src.y - 0.5;
            for (int x = 0; x < e.width; ++x, p += 4, u += inv.a, v += inv.b) {
                if (u <= -1 || v <= -1 || u >= sw || v >= sh) continue;
                const double fu = std::floor(u);
                const double fv = std::floor(v);
                const int ix = static_cast<int>(fu);
                const int iy = static_cast<int>(fv);
                const float tx = static_cast<float>(u - fu);
                const float ty = static_cast<float>(v - fv);
                const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
                float acc[4] = {0, 0, 0, 0};
                auto add = [&](int sx, int sy, float w) {
                    if (w == 0 || sx < 0 || sy < 0 || sx >= sw || sy >= sh) return;
                    const float* s = image.row(sy + src.y) + static_cast<std::size_t>(sx) * 4;
                    acc[0] += s[0] * w;
                    acc[1] += s[1] * w;
                    acc[2] += s[2] * w;
                    acc[3] += s[3] * w;
                };
                add(ix, iy, w00);
                add(ix + 1, iy, w10);
                add(ix, iy + 1, w01);
                add(ix + 1, iy + 1, w11);
                p[0] = acc[0];
                p[1] = acc[1];
                p[2] = acc[2];
                p[3] = acc[3];
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
