#pragma once
// The compositor's picture: premultiplied RGBA in 32-bit floats, laid out row by row over an integer
// extent in canvas coordinates (origin top-left, y down). Pixels outside the extent are transparent.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace klavora::editor::render {

struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    PixelRect intersected(const PixelRect& o) const;
    PixelRect united(const PixelRect& o) const;
    PixelRect grown(int by) const { return {x - by, y - by, width + 2 * by, height + 2 * by}; }
    bool operator==(const PixelRect&) const = default;
};

struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

class RgbaImage {
public:
    RgbaImage() = default;
    // A transparent picture over `extent` (an empty extent gives an empty picture).
    explicit RgbaImage(PixelRect extent);

    const PixelRect& extent() const { return extent_; }
    bool empty() const { return extent_.empty(); }
    // The first float of row `y` (canvas coordinates, inside the extent).
    float* row(int y) { return px_.data() + static_cast<std::size_t>(y - extent_.y) * rowFloats(); }
    const float* row(int y) const { return px_.data() + static_cast<std::size_t>(y - extent_.y) * rowFloats(); }
    std::size_t rowFloats() const { return static_cast<std::size_t>(extent_.width) * 4; }
    // Takes `extent` keeping the storage it already has (the pixels are left as they are: callers
    // overwrite them), so a picture reused frame after frame allocates once.
    void reshape(PixelRect extent);
    // The pixel at (x, y); transparent outside the extent.
    Rgba at(int x, int y) const;
    float* data() { return px_.data(); }
    const float* data() const { return px_.data(); }

private:
    PixelRect extent_;
    std::vector<float> px_;
};

}  // namespace klavora::editor::render
