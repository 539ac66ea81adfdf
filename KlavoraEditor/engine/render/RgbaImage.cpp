#include "KlavoraEditor/engine/render/RgbaImage.h"

namespace klavora::editor::render {

PixelRect PixelRect::intersected(const PixelRect& o) const {
    const int x0 = std::max(x, o.x);
    const int y0 = std::max(y, o.y);
    const int x1 = std::min(right(), o.right());
    const int y1 = std::min(bottom(), o.bottom());
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

PixelRect PixelRect::united(const PixelRect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const int x0 = std::min(x, o.x);
    const int y0 = std::min(y, o.y);
    return {x0, y0, std::max(right(), o.right()) - x0, std::max(bottom(), o.bottom()) - y0};
}

RgbaImage::RgbaImage(PixelRect extent) : extent_(extent) {
    if (extent_.empty()) {
        extent_.width = extent_.height = 0;
        return;
    }
    px_.assign(static_cast<std::size_t>(extent_.width) * static_cast<std::size_t>(extent_.height) * 4, 0.0f);
}

void RgbaImage::reshape(PixelRect extent) {
    extent_ = extent.empty() ? PixelRect{extent.x, extent.y, 0, 0} : extent;
    px_.resize(static_cast<std::size_t>(extent_.width) * static_cast<std::size_t>(extent_.height) * 4);
}

Rgba RgbaImage::at(int x, int y) const {
    if (x < extent_.x || y < extent_.y || x >= extent_.right() || y >= extent_.bottom()) return {};
    const float* p = row(y) + static_cast<std::size_t>(x - extent_.x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace klavora::editor::render
