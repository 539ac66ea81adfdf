#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>
#include <cstring>

namespace klavora::editor::render {

namespace {

// The used part of a decoded frame as premultiplied floats, with one transparent pixel around it, so
// each source pixel is converted once (not once per bilinear tap) and the taps need no edge tests.
// One picture per calling thread, reused from frame to frame.
const RgbaImage& convertedSource(const platform::media::VideoFrame& frame, const PixelRect& src, TileWorkers& workers) {
    thread_local RgbaImage picture;
    // Named through a reference: inside the workers' bands the thread-local name would mean theirs.
    RgbaImage& converted = picture;
    const float* unit = unitFloatOfByte();
    const PixelRect padded = src.grown(1);
    converted.reshape(padded);
    const std::size_t rowBytes = converted.rowFloats() * sizeof(float);
    std::memset(converted.row(padded.y), 0, rowBytes);
    std::memset(converted.row(padded.bottom() - 1), 0, rowBytes);
    workers.forRows(src.y, src.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = converted.row(y);
            p[0] = p[1] = p[2] = p[3] = 0;
            p += 4;
            const std::uint8_t* q = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride +
                                    static_cast<std::size_t>(src.x) * 4;
            for (int x = 0; x < src.width; ++x, p += 4, q += 4) {
                const float a = unit[q[3]];
                p[0] = unit[q[2]] * a;
                p[1] = unit[q[1]] * a;
                p[2] = unit[q[0]] * a;
                p[3] = a;
            }
            p[0] = p[1] = p[2] = p[3] = 0;
        }
    });
    return converted;
}

}  // namespace

void drawFrame(RgbaImage& target, const platform::media::VideoFrame& frame, const PixelRect& sourceRect,
               const AffineTransform& m, float alpha, BlendMode mode, TileWorkers& workers) {
    const PixelRect src = sourceRect.intersected({0, 0, frame.width, frame.height});
    if (src.empty() || target.empty() || !(alpha > 0) || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return;
    const auto inverse = inverted(m);
    if (!inverse) return;
    const AffineTransform& inv = *inverse;
    const Rect placed = m.apply(Rect{double(src.x), double(src.y), double(src.width), double(src.height)});
    const PixelRect area = pixelRectAround(placed).grown(1).intersected(target.extent());
    if (area.empty()) return;
    const RgbaImage& source = convertedSource(frame, src, workers);
    const float k = std::min(alpha, 1.0f);
    workers.forRows(area.y, area.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = target.row(y) + static_cast<std::size_t>(area.x - target.extent().x) * 4;
            const double cy = y + 0.5;
            double u = inv.a * (area.x + 0.5) + inv.c * cy + inv.tx - 0.5;
            double v = inv.b * (area.x + 0.5) + inv.d * cy + inv.ty - 0.5;
            for (int x = 0; x < area.width; ++x, p += 4, u += inv.a, v += inv.b) {
                if (u <= src.x - 1 || v <= src.y - 1 || u >= src.right() || v >= src.bottom()) continue;
                const double fu = std::floor(u);
                const double fv = std::floor(v);
                const int ix = static_cast<int>(fu);
                const int iy = static_cast<int>(fv);
                const float tx = static_cast<float>(u - fu);
                const float ty = static_cast<float>(v - fv);
                // ix is src.x - 1 ... src.right() - 1, so both columns and rows lie in the padded picture.
                const float* r0 = source.row(iy) + static_cast<std::size_t>(ix - src.x + 1) * 4;
                const float* r1 = source.row(iy + 1) + static_cast<std::size_t>(ix - src.x + 1) * 4;
                const float w00 = (1 - tx) * (1 - ty), w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
                float s[4];
                for (int c = 0; c < 4; ++c) s[c] = r0[c] * w00 + r0[4 + c] * w10 + r1[c] * w01 + r1[4 + c] * w11;
                if (s[3] <= 0) continue;
                if (mode == BlendMode::normal) {
                    const float rest = 1 - s[3] * k;
                    for (int c = 0; c < 4; ++c) p[c] = s[c] * k + p[c] * rest;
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
