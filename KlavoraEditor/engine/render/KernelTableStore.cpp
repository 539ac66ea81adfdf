#include "KlavoraEditor/engine/render/KernelTableStore.h"

#include <algorithm>
#include <cstring>

namespace klavora::editor::render {

namespace {

RgbaImage tableImage(const std::vector<float>& values, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    RgbaImage out(PixelRect{0, 0, width, height});
    const std::size_t n = std::min(values.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::memcpy(out.data(), values.data(), n * sizeof(float));
    return out;
}

}  // namespace

RgbaImage rowTableImage(const std::vector<float>& entries, int width) { return tableImage(entries, width, 1); }

RgbaImage cubeTableImage(const std::vector<float>& values, int size) { return tableImage(values, size, size * size); }

KernelTableStore<std::pair<RgbaImage, RgbaImage>>& toneCurveTables() {
    static KernelTableStore<std::pair<RgbaImage, RgbaImage>> store(64);
    return store;
}

KernelTableStore<RgbaImage>& hueQualifierTables() {
    static KernelTableStore<RgbaImage> store(64);
    return store;
}

KernelTableStore<RgbaImage>& lookupCubeTables() {
    static KernelTableStore<RgbaImage> store(16);
    return store;
}

}  // namespace klavora::editor::render
