#pragma once
// The bitmap titles are drawn on: a premultiplied 8-bit sRGB Cairo surface, origin top-left, y down,
// with the small drawing helpers every title routine shares (rounded rectangles, blurred shadows of a
// drawing) and the hand-over to the compositor's picture type.

#include "KlavoraEditor/core/model/TextStyle.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>

namespace klavora::editor::titles {

using Surface = std::shared_ptr<cairo_surface_t>;

struct RectF {
    double x = 0, y = 0, width = 0, height = 0;
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool operator==(const RectF&) const = default;
};

class TitleCanvas {
public:
    // A transparent canvas of the size rounded to whole pixels; none when it cannot be made.
    static std::optional<TitleCanvas> make(double width, double height);

    cairo_t* cr() const { return cr_.get(); }
    int width() const { return cairo_image_surface_get_width(surface_.get()); }
    int height() const { return cairo_image_surface_get_height(surface_.get()); }
    // The drawing so far, shared (the canvas must not be drawn on afterwards).
    Surface image() const;

private:
    TitleCanvas(Surface surface, std::shared_ptr<cairo_t> cr) : surface_(std::move(surface)), cr_(std::move(cr)) {}
    Surface surface_;
    std::shared_ptr<cairo_t> cr_;
};

void setColor(cairo_t* cr, const TextStyle::RGBA& color, double alpha = 1);
void roundedRectanglePath(cairo_t* cr, const RectF& rect, double radius);

// A drop shadow in pixels of the canvas (y down).
struct PixelShadow {
    TextStyle::RGBA color;
    double offsetX = 0;
    double offsetY = 0;
    double blur = 0;  // blur radius; the Gaussian's deviation is half of it
};
// Draws the shadow that `draw` would cast: its shapes blurred, coloured and offset, onto `cr`.
void drawShadow(cairo_t* cr, int width, int height, const PixelShadow& shadow, const std::function<void(cairo_t*)>& draw);

// The surface as the compositor's premultiplied float picture over (0, 0, width, height).
render::RgbaImage toRgbaImage(cairo_surface_t* surface);

} // namespace klavora::editor::titles
