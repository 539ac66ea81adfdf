#include "KlavoraEditor/engine/titles/TitleCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace klavora::editor::titles {

namespace {

// One box blur pass of radius r over a row or column of an alpha plane.
void boxPass(std::vector<float>& values, int count, int stride, int lines, int lineStride, int r) {
    if (r <= 0) return;
    std::vector<float> line(static_cast<std::size_t>(count));
    const float scale = 1.0F / static_cast<float>(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        float* base = values.data() + static_cast<std::size_t>(l) * static_cast<std::size_t>(lineStride);
        for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = base[static_cast<std::size_t>(i) * stride];
        float sum = 0;
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < count) sum += line[static_cast<std::size_t>(i)];
        for (int i = 0; i < count; ++i) {
            base[static_cast<std::size_t>(i) * stride] = sum * scale;
            const int out = i - r, in = i + r + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < count) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

// A Gaussian of deviation `sigma` approximated by three box passes each way.
void blurAlpha(cairo_surface_t* mask, double sigma) {
    if (!(sigma > 0.3)) return;
    cairo_surface_flush(mask);
    const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    std::vector<float> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            plane[static_cast<std::size_t>(y) * w + x] = data[static_cast<std::size_t>(y) * stride + x];
    const int r = std::max(1, static_cast<int>(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0 - 0.5)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(plane, w, 1, h, w, r);
        boxPass(plane, h, w, w, 1, r);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            data[static_cast<std::size_t>(y) * stride + x] = static_cast<unsigned char>(
                std::clamp(std::lround(plane[static_cast<std::size_t>(y) * w + x]), 0L, 255L));
    cairo_surface_mark_dirty(mask);
}

} // namespace

std::optional<TitleCanvas> TitleCanvas::make(double width, double height) {
    const int w = static_cast<int>(std::lround(width));
    const int h = static_cast<int>(std::lround(height));
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return std::nullopt;
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    std::shared_ptr<cairo_t> cr(cairo_create(surface.get()), cairo_destroy);
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
    return TitleCanvas(std::move(surface), std::move(cr));
}

Surface TitleCanvas::image() const {
    cairo_surface_flush(surface_.get());
    return surface_;
}

void setColor(cairo_t* cr, const TextStyle::RGBA& c, double alpha) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha);
}

void roundedRectanglePath(cairo_t* cr, const RectF& r, double radius) {
    radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        return;
    }
    constexpr double pi = std::numbers::pi;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.x + radius, r.maxY() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void drawShadow(cairo_t* cr, int width, int height, const PixelShadow& shadow,
                const std::function<void(cairo_t*)>& draw) {
    if (!(shadow.color.a > 0)) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(mask);
        return;
    }
    cairo_t* m = cairo_create(mask);
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    cairo_set_matrix(m, &matrix);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    draw(m);
    cairo_destroy(m);
    blurAlpha(mask, std::max(shadow.blur, 0.0) / 2);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    setColor(cr, shadow.color);
    cairo_mask_surface(cr, mask, shadow.offsetX, shadow.offsetY);
    cairo_restore(cr);
    cairo_surface_destroy(mask);
}

render::RgbaImage toRgbaImage(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    render::RgbaImage image(render::PixelRect{0, 0, w, h});
    constexpr float unit = 1.0F / 255.0F;
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        float* out = image.row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = in[x];
            if (p == 0) {
                out += 4;
                continue;
            }
            *out++ = static_cast<float>((p >> 16) & 0xFF) * unit;
            *out++ = static_cast<float>((p >> 8) & 0xFF) * unit;
            *out++ = static_cast<float>(p & 0xFF) * unit;
            *out++ = static_cast<float>(p >> 24) * unit;
        }
    }
    return image;
}

} // namespace klavora::editor::titles
