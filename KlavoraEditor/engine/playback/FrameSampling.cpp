#include "KlavoraEditor/engine/playback/FrameSampling.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::FrameSampling {

namespace {

bool usable(const platform::media::VideoFrame& f) {
    return f.width > 0 && f.height > 0 && f.stride >= f.width * 4 &&
           f.pixels.size() >= static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(f.height);
}

// (r, g, b) of a BGRA pixel, 0...1.
std::array<double, 3> rgbAt(const platform::media::VideoFrame& f, int x, int y) {
    const std::uint8_t* p = f.pixels.data() + static_cast<std::size_t>(y) * f.stride + static_cast<std::size_t>(x) * 4;
    return {p[2] / 255.0, p[1] / 255.0, p[0] / 255.0};
}

double hueOf(double r, double g, double b, double max, double chroma) {
    double h = max == r ? (g - b) / chroma : max == g ? (b - r) / chroma + 2 : (r - g) / chroma + 4;
    h /= 6;
    h -= std::floor(h);
    return h;
}

}  // namespace

platform::media::VideoFrame fitWithin(const platform::media::VideoFrame& frame, int width, int height) {
    if (!usable(frame) || (frame.width <= width && frame.height <= height)) return frame;
    const double scale = std::min(double(width) / frame.width, double(height) / frame.height);
    platform::media::VideoFrame out;
    out.width = std::max(1, static_cast<int>(frame.width * scale));
    out.height = std::max(1, static_cast<int>(frame.height * scale));
    out.stride = out.width * 4;
    out.color = frame.color;
    out.pixels.resize(static_cast<std::size_t>(out.stride) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y) {
        const int sy = std::min(frame.height - 1, static_cast<int>((y + 0.5) / scale));
        for (int x = 0; x < out.width; ++x) {
            const int sx = std::min(frame.width - 1, static_cast<int>((x + 0.5) / scale));
            std::copy_n(frame.pixels.data() + static_cast<std::size_t>(sy) * frame.stride + static_cast<std::size_t>(sx) * 4,
                        4, out.pixels.data() + static_cast<std::size_t>(y) * out.stride + static_cast<std::size_t>(x) * 4);
        }
    }
    return out;
}

std::optional<double> keyHue(const platform::media::VideoFrame& frame, double x, double y) {
    if (!usable(frame) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const int cx = static_cast<int>(std::floor(x * frame.width));
    const int cy = static_cast<int>(std::floor(y * frame.height));
    const int x0 = std::max(0, cx - 4), x1 = std::min(frame.width, cx + 5);
    const int y0 = std::max(0, cy - 4), y1 = std::min(frame.height, cy + 5);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    double sum[3] = {0, 0, 0};
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const auto rgb = rgbAt(frame, px, py);
            for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
        }
    const double n = double(x1 - x0) * double(y1 - y0);
    const double r = sum[0] / n, g = sum[1] / n, b = sum[2] / n;
    const double max = std::max({r, g, b});
    const double chroma = max - std::min({r, g, b});
    if (!(max > 0) || chroma / max < 0.12) return std::nullopt;
    return hueOf(r, g, b, max, chroma);
}

std::optional<std::vector<float>> hueHistogram(const platform::media::VideoFrame& frame, int bins) {
    if (!usable(frame) || bins < 1) return std::nullopt;
    std::vector<float> out(static_cast<std::size_t>(bins), 0.0f);
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const auto [r, g, b] = rgbAt(frame, x, y);
            const double max = std::max({r, g, b});
            const double chroma = max - std::min({r, g, b});
            if (!(max > 0.0001) || !(chroma > 0.0001)) continue;
            const int bin = std::min(static_cast<int>(hueOf(r, g, b, max, chroma) * bins), bins - 1);
            out[static_cast<std::size_t>(bin)] += static_cast<float>(chroma / max);
        }
    const float m = *std::max_element(out.begin(), out.end());
    if (m > 0)
        for (float& v : out) v = std::sqrt(v / m);
    return out;
}

std::optional<ToneHistograms> toneHistograms(const platform::media::VideoFrame& frame, int bins) {
    if (!usable(frame) || bins < 1) return std::nullopt;
    const auto n = static_cast<std::size_t>(bins);
    ToneHistograms h{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), std::vector<float>(n)};
    const auto binOf = [bins](double v) { return static_cast<std::size_t>(std::clamp(static_cast<int>(v * bins), 0, bins - 1)); };
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const auto [r, g, b] = rgbAt(frame, x, y);
            h.luma[binOf(0.2126 * r + 0.7152 * g + 0.0722 * b)] += 1;
            h.red[binOf(r)] += 1;
            h.green[binOf(g)] += 1;
            h.blue[binOf(b)] += 1;
        }
    float m = 0;
    for (const auto* list : {&h.luma, &h.red, &h.green, &h.blue}) m = std::max(m, *std::max_element(list->begin(), list->end()));
    if (m > 0)
        for (auto* list : {&h.luma, &h.red, &h.green, &h.blue})
            for (float& v : *list) v /= m;
    return h;
}

}  // namespace klavora::editor::FrameSampling
