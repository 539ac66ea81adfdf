#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cstring>

namespace klavora::editor::render {

RgbaImage cropImage(const RgbaImage& image, const PixelRect& rect) {
    const PixelRect kept = image.extent().intersected(rect);
    RgbaImage out(kept);
    if (out.empty()) return out;
    if (kept == image.extent()) return image;
    const std::size_t offset = static_cast<std::size_t>(kept.x - image.extent().x) * 4;
    for (int y = kept.y; y < kept.bottom(); ++y)
        std::memcpy(out.row(y), image.row(y) + offset, out.rowFloats() * sizeof(float));
    return out;
}

}  // namespace klavora::editor::render
