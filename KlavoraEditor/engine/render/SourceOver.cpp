#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cstring>

namespace klavora::editor::render {

namespace {

void overRow(float* dst, const float* src, int pixels) {
    for (int i = 0; i < pixels; ++i, dst += 4, src += 4) {
        const float k = 1.0f - src[3];
        dst[0] = src[0] + dst[0] * k;
        dst[1] = src[1] + dst[1] * k;
        dst[2] = src[2] + dst[2] * k;
        dst[3] = src[3] + dst[3] * k;
    }
}

}  // namespace

void compositeOver(RgbaImage& backdrop, const RgbaImage& top, TileWorkers& workers) {
    const PixelRect area = backdrop.extent().intersected(top.extent());
    if (area.empty()) return;
    const std::size_t dstOffset = static_cast<std::size_t>(area.x - backdrop.extent().x) * 4;
    const std::size_t srcOffset = static_cast<std::size_t>(area.x - top.extent().x) * 4;
    workers.forRows(area.y, area.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) overRow(backdrop.row(y) + dstOffset, top.row(y) + srcOffset, area.width);
    });
}

RgbaImage sourceOver(const RgbaImage& top, const RgbaImage& bottom, TileWorkers& workers) {
    RgbaImage out(top.extent().united(bottom.extent()));
    if (out.empty()) return out;
    const PixelRect& e = out.extent();
    const PixelRect& b = bottom.extent();
    if (!bottom.empty()) {
        const std::size_t offset = static_cast<std::size_t>(b.x - e.x) * 4;
        for (int y = b.y; y < b.bottom(); ++y)
            std::memcpy(out.row(y) + offset, bottom.row(y), bottom.rowFloats() * sizeof(float));
    }
    compositeOver(out, top, workers);
    return out;
}

}  // namespace klavora::editor::render
