#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>
#include <cstring>

namespace klavora::editor::render {

namespace {

struct Rgb {
    float r, g, b;
};

float multiplyC(float b, float s) { return b * s; }
float screenC(float b, float s) { return b + s - b * s; }
float hardLightC(float b, float s) { return s <= 0.5f ? multiplyC(b, 2 * s) : screenC(b, 2 * s - 1); }
float overlayC(float b, float s) { return hardLightC(s, b); }
float darkenC(float b, float s) { return std::min(b, s); }
float lightenC(float b, float s) { return std::max(b, s); }
float colorDodgeC(float b, float s) {
    if (b <= 0) return 0;
    if (s >= 1) return 1;
    return std::min(1.0f, b / (1 - s));
}
float colorBurnC(float b, float s) {
    if (b >= 1) return 1;
    if (s <= 0) return 0;
    return 1 - std::min(1.0f, (1 - b) / s);
}
float softLightC(float b, float s) {
    if (s <= 0.5f) return b - (1 - 2 * s) * b * (1 - b);
    const float d = b <= 0.25f ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}
float differenceC(float b, float s) { return std::fabs(b - s); }
float exclusionC(float b, float s) { return b + s - 2 * b * s; }

float lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
Rgb clipColor(Rgb c) {
    const float l = lum(c);
    const float n = std::min({c.r, c.g, c.b});
    const float x = std::max({c.r, c.g, c.b});
    if (n < 0 && l - n > 0) c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
    if (x > 1 && x - l > 0)
        c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
    return c;
}
Rgb setLum(Rgb c, float l) {
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
float sat(Rgb c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }
Rgb setSat(Rgb c, float s) {
    float* ch[3] = {&c.r, &c.g, &c.b};
    std::sort(ch, ch + 3, [](float* a, float* b) { return *a < *b; });
    float& mn = *ch[0];
    float& mid = *ch[1];
    float& mx = *ch[2];
    if (mx > mn) {
        mid = (mid - mn) * s / (mx - mn);
        mx = s;
    } else {
        mid = mx = 0;
    }
    mn = 0;
    return c;
}

Rgb mix(BlendMode mode, Rgb b, Rgb s) {
    auto separable = [&](float (*f)(float, float)) { return Rgb{f(b.r, s.r), f(b.g, s.g), f(b.b, s.b)}; };
    switch (mode) {
    case BlendMode::normal: return s;
    case BlendMode::darken: return separable(darkenC);
    case BlendMode::multiply: return separable(multiplyC);
    case BlendMode::colorBurn: return separable(colorBurnC);
    case BlendMode::lighten: return separable(lightenC);
    case BlendMode::screen: return separable(screenC);
    case BlendMode::colorDodge: return separable(colorDodgeC);
    case BlendMode::overlay: return separable(overlayC);
    case BlendMode::softLight: return separable(softLightC);
    case BlendMode::hardLight: return separable(hardLightC);
    case BlendMode::difference: return separable(differenceC);
    case BlendMode::exclusion: return separable(exclusionC);
    case BlendMode::hue: return setLum(setSat(s, sat(b)), lum(b));
    case BlendMode::saturation: return setLum(setSat(b, sat(s)), lum(b));
    case BlendMode::color: return setLum(s, lum(b));
    case BlendMode::luminosity: return setLum(b, lum(s));
    }
    return s;
}

}  // namespace

Rgba blendPixel(BlendMode mode, Rgba s, Rgba b) {
    if (s.a <= 0) return b;
    if (b.a <= 0) return s;
    const Rgb su{s.r / s.a, s.g / s.a, s.b / s.a};
    const Rgb bu{b.r / b.a, b.g / b.a, b.b / b.a};
    const Rgb m = mix(mode, bu, su);
    const float both = s.a * b.a;
    return {(1 - b.a) * s.r + (1 - s.a) * b.r + both * m.r, (1 - b.a) * s.g + (1 - s.a) * b.g + both * m.g,
            (1 - b.a) * s.b + (1 - s.a) * b.b + both * m.b, s.a + b.a - both};
}

RgbaImage blendImages(BlendMode mode, const RgbaImage& source, const RgbaImage& backdrop, TileWorkers& workers) {
    if (mode == BlendMode::normal) return sourceOver(source, backdrop, workers);
    RgbaImage out(source.extent().united(backdrop.extent()));
    if (out.empty()) return out;
    const PixelRect& e = out.extent();
    const PixelRect& b = backdrop.extent();
    if (!backdrop.empty()) {
        const std::size_t offset = static_cast<std::size_t>(b.x - e.x) * 4;
        for (int y = b.y; y < b.bottom(); ++y)
            std::memcpy(out.row(y) + offset, backdrop.row(y), backdrop.rowFloats() * sizeof(float));
    }
    const PixelRect& s = source.extent();
    if (source.empty()) return out;
    workers.forRows(s.y, s.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* sp = source.row(y);
            float* dp = out.row(y) + static_cast<std::size_t>(s.x - e.x) * 4;
            for (int x = 0; x < s.width; ++x, sp += 4, dp += 4) {
                const Rgba r = blendPixel(mode, {sp[0], sp[1], sp[2], sp[3]}, {dp[0], dp[1], dp[2], dp[3]});
                dp[0] = r.r;
                dp[1] = r.g;
                dp[2] = r.b;
                dp[3] = r.a;
            }
        }
    });
    return out;
}

}  // namespace klavora::editor::render
