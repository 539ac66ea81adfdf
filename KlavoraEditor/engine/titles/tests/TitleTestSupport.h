#pragma once
// Reading what a title drew: pixels, the box its ink covers, premultiplication.

#include "KlavoraEditor/engine/titles/TitleFrameRasterizer.h"

#include <cstdint>
#include <optional>

namespace klavora::editor::titles::testing {

struct Pixel {
    int r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0...255
};

inline Pixel pixelAt(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                            static_cast<std::size_t>(y) * cairo_image_surface_get_stride(s));
    const std::uint32_t p = row[x];
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF), int(p >> 24)};
}

// The smallest rectangle holding every pixel with alpha above `threshold`; none for an empty picture.
inline std::optional<RectF> inkBox(cairo_surface_t* s, int threshold = 0) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (pixelAt(s, x, y).a > threshold) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return std::nullopt;
    return RectF{double(minX), double(minY), double(maxX - minX + 1), double(maxY - minY + 1)};
}

inline int countPixels(cairo_surface_t* s, const std::function<bool(const Pixel&)>& test) {
    int n = 0;
    for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
        for (int x = 0; x < cairo_image_surface_get_width(s); ++x)
            if (test(pixelAt(s, x, y))) ++n;
    return n;
}

inline bool premultiplied(cairo_surface_t* s) {
    return countPixels(s, [](const Pixel& p) { return p.r > p.a || p.g > p.a || p.b > p.a; }) == 0;
}

inline Clip titleClip(const std::string& text, std::optional<TextStyle> style = std::nullopt) {
    Clip clip;
    clip.id = "title";
    clip.mediaType = MediaKind::text;
    clip.durationFrames = 90;
    clip.textContent = text;
    clip.textStyle = std::move(style);
    clip.transform = Transform{0.5, 0.5, 0.8, 0.3, 0, false, false};
    return clip;
}

// The frame as it lands on the output.
inline Surface drawn(const Clip& clip, std::int64_t frame, double w, double h) {
    auto image = TitleFrameRasterizer::render(clip, frame, w, h);
    if (!image) return nullptr;
    return TitleFrameRasterizer::flatten(*image, w, h).value_or(nullptr);
}

} // namespace klavora::editor::titles::testing
