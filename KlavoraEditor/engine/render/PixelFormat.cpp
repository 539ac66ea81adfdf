#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace klavora::editor::render {

namespace {

struct ByteTable {
    float v[256];
    ByteTable() {
        for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
    }
};

}  // namespace

const float* unitFloatOfByte() {
    static const ByteTable table;
    return table.v;
}

namespace {

using Pixel = float __attribute__((vector_size(16)));
using Lanes = std::int32_t __attribute__((vector_size(16)));

}  // namespace

RgbaImage imageFromFrame(const platform::media::VideoFrame& frame, TileWorkers& workers) {
    const float* unit = unitFloatOfByte();
    if (frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height))
        return {};
    RgbaImage out(PixelRect{0, 0, frame.width, frame.height});
    workers.forRows(0, frame.height, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* s = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride;
            float* p = out.row(y);
            for (int x = 0; x < frame.width; ++x, s += 4, p += 4) {
                const float a = unit[s[3]];
                p[0] = unit[s[2]] * a;
                p[1] = unit[s[1]] * a;
                p[2] = unit[s[0]] * a;
                p[3] = a;
            }
        }
    });
    return out;
}

std::shared_ptr<platform::media::VideoFrame> frameFromImage(const RgbaImage& image, const PixelRect& canvas,
                                                            TileWorkers& workers) {
    auto out = std::make_shared<platform::media::VideoFrame>();
    out->width = canvas.width;
    out->height = canvas.height;
    out->stride = canvas.width * 4;
    out->pixels.assign(static_cast<std::size_t>(out->stride) * static_cast<std::size_t>(canvas.height), 0);
    const PixelRect area = canvas.intersected(image.extent());
    if (area.empty()) return out;
    workers.forRows(area.y, area.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* p = image.row(y) + static_cast<std::size_t>(area.x - image.extent().x) * 4;
            std::uint8_t* d = out->pixels.data() + static_cast<std::size_t>(y - canvas.y) * out->stride +
                              static_cast<std::size_t>(area.x - canvas.x) * 4;
            bytesOfRow(p, d, area.width);
        }
    });
    return out;
}

void bytesOfRow(const float* p, std::uint8_t* d, int width) {
    for (int x = 0; x < width; ++x, p += 4, d += 4) {
        // Scaled, rounded and clamped to 0 ... 255, the four channels at once.
        Pixel v;
        std::memcpy(&v, p, sizeof v);
        v = v * 255.0f + 0.5f;
        v = v < 0.0f ? Pixel{} : v;
        v = v > 255.0f ? Pixel{} + 255.0f : v;
        // 0 ... 255 in every lane (a NaN lane converts to INT_MIN, whose low byte is 0): saturating
        // packs keep each value, and the low byte of INT_MIN packs to 0 too.
        const Lanes lanes = __builtin_convertvector(v, Lanes);
        const Lanes bgra = __builtin_shufflevector(lanes, lanes, 2, 1, 0, 3);
        const __m128i words = _mm_packs_epi32(reinterpret_cast<__m128i>(bgra), reinterpret_cast<__m128i>(bgra));
        const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(d, &packed, sizeof packed);
    }
}

}  // namespace klavora::editor::render
