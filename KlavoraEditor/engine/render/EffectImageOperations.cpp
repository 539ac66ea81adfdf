#include "KlavoraEditor/engine/render/EffectImageOperations.h"

#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/effects/LUTReader.h"
#include "KlavoraEditor/core/grade/GradeWheelMath.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/KernelTableStore.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>

namespace klavora::editor::render {

namespace {

using Colour = std::array<float, 3>;

constexpr int kToneCurveSteps = 1024;
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

float luma(const Colour& c) { return kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]; }
float clamp01(float v) { return v >= 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
float smoothstep(float e0, float e1, float x) {
    if (e1 <= e0) return x < e0 ? 0.0f : 1.0f;
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// `f(colour, x, y)` on every pixel's straight (unpremultiplied) colour; the result is limited to 0...1
// and premultiplied again by the pixel's alpha, which `f` may change through its return value.
template <class F>
void mapColours(RgbaImage& image, TileWorkers& workers, F f) {
    if (image.empty()) return;
    const PixelRect e = image.extent();
    workers.forRows(e.y, e.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = image.row(y);
            for (int x = e.x; x < e.right(); ++x, p += 4) {
                const float a = p[3];
                if (a <= 0) continue;
                Colour c{p[0] / a, p[1] / a, p[2] / a};
                const float na = clamp01(f(c, x, y) * a);
                p[0] = clamp01(c[0]) * na;
                p[1] = clamp01(c[1]) * na;
                p[2] = clamp01(c[2]) * na;
                p[3] = na;
            }
        }
    });
}

// Two pictures of one extent, pixel by pixel: `f(colour, other colour, x, y)` as in `mapColours`.
template <class F>
void mapWith(RgbaImage& image, const RgbaImage& other, TileWorkers& workers, F f) {
    mapColours(image, workers, [&](Colour& c, int x, int y) {
        const Rgba o = other.at(x, y);
        const float inv = o.a > 0 ? 1.0f / o.a : 0.0f;
        f(c, Colour{o.r * inv, o.g * inv, o.b * inv}, x, y);
        return 1.0f;
    });
}

// Hue (turns), saturation and value of a colour, and back.
struct Hsv {
    float h = 0, s = 0, v = 0;
};
Hsv toHsv(const Colour& c) {
    const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    Hsv out{0, mx > 0 ? (mx - mn) / mx : 0, mx};
    const float d = mx - mn;
    if (d <= 0) return out;
    float h;
    if (mx == c[0]) h = (c[1] - c[2]) / d;
    else if (mx == c[1]) h = 2 + (c[2] - c[0]) / d;
    else h = 4 + (c[0] - c[1]) / d;
    h /= 6;
    out.h = h - std::floor(h);
    return out;
}
Colour fromHsv(const Hsv& hsv) {
    const GradeWheelMath::RGB pure = GradeWheelMath::hueColor(hsv.h);
    Colour out;
    for (int i = 0; i < 3; ++i) out[i] = hsv.v * (1 - hsv.s + hsv.s * static_cast<float>(pure[i]));
    return out;
}

RgbaImage unchanged(RgbaImage picture, const EffectValues&, TileWorkers&) { return picture; }

// Colour corrections.

RgbaImage exposure(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float gain = std::exp2(static_cast<float>(v.number("stops")));
    if (gain != 1.0f) applyColorMatrix(image, {{gain, 0, 0, 0}, {0, gain, 0, 0}, {0, 0, gain, 0}}, workers);
    return image;
}

RgbaImage contrast(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float k = static_cast<float>(v.number("contrast") / 100 + 1);
    if (k == 1.0f) return image;
    mapColours(image, workers, [k](Colour& c, int, int) {
        for (float& x : c) x = (x - 0.5f) * k + 0.5f;
        return 1.0f;
    });
    return image;
}

RgbaImage saturation(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float k = static_cast<float>(v.number("saturation") / 100 + 1);
    if (k == 1.0f) return image;
    mapColours(image, workers, [k](Colour& c, int, int) {
        const float l = luma(c);
        for (float& x : c) x = l + (x - l) * k;
        return 1.0f;
    });
    return image;
}

// The colour of a black body at `kelvin` (sRGB-like primaries, 0...1, green near 1 at daylight).
Colour blackBody(double kelvin) {
    const double t = kelvin / 100;
    double r, g, b;
    if (t <= 66) {
        r = 255;
        g = 99.4708025861 * std::log(t) - 161.1195681661;
        b = t <= 19 ? 0 : 138.5177312231 * std::log(t - 10) - 305.0447927307;
    } else {
        r = 329.698727446 * std::pow(t - 60, -0.1332047592);
        g = 288.1221695283 * std::pow(t - 60, -0.0755148492);
        b = 255;
    }
    auto unit = [](double x) { return static_cast<float>(std::clamp(x, 1.0, 255.0) / 255); };
    return {unit(r), unit(g), unit(b)};
}

// The light the picture was taken under (`temperature`, `tint`) is brought to daylight (6500 K, 0):
// a higher temperature warms the picture, a positive tint moves it towards magenta.
RgbaImage whiteBalance(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const double temperature = v.number("temperature"), tint = v.number("tint");
    if (temperature == 6500 && tint == 0) return image;
    const Colour source = blackBody(temperature), target = blackBody(6500);
    Colour gain{target[0] / source[0], target[1] / source[1], target[2] / source[2]};
    gain[1] *= static_cast<float>(1 - tint / 1000);
    const float norm = luma(gain);
    for (float& g : gain) g /= norm;
    applyColorMatrix(image, {{gain[0], 0, 0, 0}, {0, gain[1], 0, 0}, {0, 0, gain[2], 0}}, workers);
    return image;
}

RgbaImage toneRegions(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float highlights = static_cast<float>(v.number("highlights") / 100);
    const float shadows = static_cast<float>(v.number("shadows") / 100);
    if (highlights == 0 && shadows == 0) return image;
    mapColours(image, workers, [=](Colour& c, int, int) {
        const float l = luma(c);
        const float lift = shadows * 0.35f * (1 - smoothstep(0.0f, 0.6f, l)) * smoothstep(-0.05f, 0.25f, l);
        const float push = highlights * 0.35f * smoothstep(0.4f, 1.0f, l);
        for (float& x : c) x += lift + push;
        return 1.0f;
    });
    return image;
}

RgbaImage tonePoints(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float blacks = static_cast<float>(v.number("blacks") / 100);
    const float whites = static_cast<float>(v.number("whites") / 100);
    if (blacks == 0 && whites == 0) return image;
    // Raising the blacks lifts the black point; raising the whites brings the white point down.
    const float black = -0.2f * blacks, white = 1 - 0.2f * whites;
    const float span = std::max(white - black, 0.01f);
    mapColours(image, workers, [=](Colour& c, int, int) {
        for (float& x : c) x = (x - black) / span;
        return 1.0f;
    });
    return image;
}

RgbaImage vibrance(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float amount = static_cast<float>(v.number("vibrance") / 100);
    if (amount == 0) return image;
    mapColours(image, workers, [=](Colour& c, int, int) {
        const float sat = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
        const float k = 1 + amount * (1 - sat);
        const float l = luma(c);
        for (float& x : c) x = l + (x - l) * k;
        return 1.0f;
    });
    return image;
}

RgbaImage liftGammaGain(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const GradeWheelMath::Parameters parameters(v.values.begin(), v.values.end());
    if (GradeWheelMath::isNeutral(parameters)) return image;
    const GradeWheelMath::LiftGainGamma lgg = GradeWheelMath::liftGainGamma(parameters);
    mapColours(image, workers, [&](Colour& c, int, int) {
        for (int i = 0; i < 3; ++i) {
            const float lifted = c[i] * lgg.gain[i] + lgg.lift[i] * (1 - c[i]);
            c[i] = std::pow(std::max(lifted, 0.0f), lgg.gamma[i]);
        }
        return 1.0f;
    });
    return image;
}

// Hue shift (turns), saturation change and luma change by hue, sampled at 256 hues; empty when the
// shape is unreadable or changes nothing.
RgbaImage hueQualifierTable(const std::string& shape) {
    const auto qualifier = HueQualifier::decode(shape);
    if (!qualifier || qualifier->isNeutral()) return {};
    constexpr int kSize = 256;
    std::vector<float> entries(kSize * 4, 0.0f);
    for (int i = 0; i < kSize; ++i) {
        const double hue = (i + 0.5) / kSize;
        entries[i * 4 + 0] = static_cast<float>((HueQualifier::value(qualifier->hueVsHue, hue) - 0.5) * 2 / 12);
        entries[i * 4 + 1] = static_cast<float>((HueQualifier::value(qualifier->hueVsSat, hue) - 0.5) * 2);
        entries[i * 4 + 2] = static_cast<float>((HueQualifier::value(qualifier->hueVsLum, hue) - 0.5) * 2 * 0.5);
    }
    return rowTableImage(entries, kSize);
}

RgbaImage hueCurves(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const std::string* shape = v.text("shape");
    if (!shape) return image;
    const RgbaImage table = hueQualifierTables().table(*shape, [&] { return hueQualifierTable(*shape); });
    if (table.empty()) return image;
    const int size = table.extent().width;
    const float* entries = table.data();
    mapColours(image, workers, [&](Colour& c, int, int) {
        Hsv hsv = toHsv(c);
        if (hsv.s <= 0) return 1.0f;  // greys have no hue to qualify
        const float* d = entries + std::min(static_cast<int>(hsv.h * size), size - 1) * 4;
        hsv.h += d[0];
        hsv.h -= std::floor(hsv.h);
        hsv.s = clamp01(hsv.s * (1 + d[1]));
        c = fromHsv(hsv);
        const float lift = d[2] * std::min(hsv.s * 2, 1.0f);
        for (float& x : c) x += lift;
        return 1.0f;
    });
    return image;
}

// Each colour channel through its own curve and then the master curve (first picture, red, green
// and blue per entry), and the master curve alone (second), sampled at 1025 steps; empty pictures
// when the shape is unreadable or changes nothing.
std::pair<RgbaImage, RgbaImage> toneCurveTable(const std::string& shape) {
    const auto curve = decodeToneCurve(shape);
    if (!curve || isIdentityToneCurve(*curve)) return {};
    constexpr int kSize = kToneCurveSteps + 1;
    std::vector<float> channels(kSize * 4, 0.0f), master(kSize * 4, 0.0f);
    const std::vector<CurvePoint>* curves[] = {&curve->red, &curve->green, &curve->blue};
    for (int s = 0; s < kSize; ++s) {
        const double x = static_cast<double>(s) / kToneCurveSteps;
        for (int i = 0; i < 3; ++i)
            channels[s * 4 + i] = static_cast<float>(evaluateCurvePoints(curve->master, evaluateCurvePoints(*curves[i], x)));
        const auto m = static_cast<float>(evaluateCurvePoints(curve->master, x));
        for (int i = 0; i < 3; ++i) master[s * 4 + i] = m;
    }
    return {rowTableImage(channels, kSize), rowTableImage(master, kSize)};
}

RgbaImage toneCurves(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const std::string* shape = v.text("shape");
    if (!shape) return image;
    const auto tables = toneCurveTables().table(*shape, [&] { return toneCurveTable(*shape); });
    if (tables.first.empty()) return image;
    const float* table = tables.first.data();
    mapColours(image, workers, [&](Colour& c, int, int) {
        for (int i = 0; i < 3; ++i) {
            const float at = clamp01(c[i]) * kToneCurveSteps;
            const int k = std::min(static_cast<int>(at), kToneCurveSteps - 1);
            const float f = at - static_cast<float>(k);
            const float lo = table[k * 4 + i], hi = table[(k + 1) * 4 + i];
            c[i] = lo + (hi - lo) * f;
        }
        return 1.0f;
    });
    return image;
}

// The cube picture of the file at `path` as it is now, kept under the file's modification time and
// size so a changed file gives a new table; empty when the file is missing or unreadable.
RgbaImage lookupCube(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto modified = fs::last_write_time(path, error);
    const auto ticks = error ? 0 : static_cast<long long>(modified.time_since_epoch().count());
    const auto bytes = fs::file_size(path, error);
    const std::string key = std::to_string(ticks) + ":" + std::to_string(error ? 0 : bytes) + "|" + path;
    return lookupCubeTables().table(key, [&] {
        const auto table = LUTReader::read(path);
        return table ? cubeTableImage(table->data, table->dimension) : RgbaImage();
    });
}

RgbaImage lookupTable(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const std::string* path = v.text("path");
    if (!path) return image;
    applyLookupCube(image, lookupCube(*path), static_cast<float>(v.number("mix") / 100), workers);
    return image;
}

// Detail and blurs.

RgbaImage clarity(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float local = static_cast<float>(v.number("localContrast") / 100);
    const float haze = static_cast<float>(v.number("hazeRemoval") / 100);
    const PixelRect extent = image.extent();
    if ((local == 0 && haze == 0) || extent.empty()) return image;
    const RgbaImage blurred = gaussianBlur(image, std::max(extent.width, extent.height) / 40.0, workers, true, extent);
    mapWith(image, blurred, workers, [=](Colour& c, const Colour& b, int, int) {
        for (int i = 0; i < 3; ++i) {
            // Local contrast: the difference from the surroundings, scaled; midtones take most.
            const float weight = 1 - std::abs(2 * luma(b) - 1) * 0.5f;
            c[i] += local * weight * (c[i] - b[i]);
            // Haze: the veil the surroundings share is taken away and the rest stretched.
            const float veil = haze * 0.35f * std::min({b[0], b[1], b[2]});
            c[i] = (c[i] - veil) / std::max(1 - veil, 0.05f);
        }
    });
    return image;
}

RgbaImage gaussian(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const double radius = v.number("blurRadius");
    if (radius <= 0 || image.empty()) return image;
    const PixelRect extent = image.extent();
    return gaussianBlur(image, radius, workers, true, extent);
}

RgbaImage sharpen(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float s = static_cast<float>(v.number("strength") / 100);
    if (s <= 0 || image.empty()) return image;
    const PixelRect extent = image.extent();
    const RgbaImage blurred = gaussianBlur(image, 1.69, workers, true, extent);
    // Sharpened on luma only, so edges take no colour fringes.
    mapWith(image, blurred, workers, [s](Colour& c, const Colour& b, int, int) {
        const float detail = s * (luma(c) - luma(b));
        for (float& x : c) x += detail;
    });
    return image;
}

RgbaImage denoise(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float s = static_cast<float>(v.number("strength") / 100);
    if (s <= 0 || image.empty()) return image;
    const float level = s * 0.1f;
    const RgbaImage smooth = gaussianBlur(image, 1.5, workers, true, image.extent());
    // Differences within the noise level are smoothed away; larger ones (edges) stay.
    mapWith(image, smooth, workers, [level](Colour& c, const Colour& b, int, int) {
        const float d = std::abs(luma(c) - luma(b));
        const float smoothing = std::min(level * 10, 1.0f) * (1 - smoothstep(level, level * 2.5f, d));
        for (int i = 0; i < 3; ++i) c[i] += (b[i] - c[i]) * smoothing;
    });
    return image;
}

// A streak along `angle` (radians, y up): the average of samples up to `length` pixels either side,
// the picture's edge pixels extending outwards.
RgbaImage directionalBlur(const RgbaImage& image, double length, double angle, TileWorkers& workers) {
    const PixelRect e = image.extent();
    const int samples = std::clamp(static_cast<int>(std::ceil(length)) * 2 + 1, 3, 129);
    const double dx = std::cos(angle), dy = -std::sin(angle);
    // Whole-pixel steps along the streak; pixels whose whole streak lies inside read without clamping.
    std::vector<std::pair<int, int>> steps(static_cast<std::size_t>(samples));
    int reachX = 0, reachY = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = (static_cast<double>(i) / (samples - 1) * 2 - 1) * length;
        steps[static_cast<std::size_t>(i)] = {static_cast<int>(std::lround(dx * t)), static_cast<int>(std::lround(dy * t))};
        reachX = std::max(reachX, std::abs(steps[static_cast<std::size_t>(i)].first));
        reachY = std::max(reachY, std::abs(steps[static_cast<std::size_t>(i)].second));
    }
    const auto stride = static_cast<std::ptrdiff_t>(image.rowFloats());
    std::vector<std::ptrdiff_t> offsets;
    for (const auto& [sx, sy] : steps) offsets.push_back(sy * stride + sx * 4);
    const float scale = 1.0f / static_cast<float>(samples);
    RgbaImage out(e);
    workers.forRows(e.y, e.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* o = out.row(y);
            const float* centre = image.row(y);
            const bool rowInside = y - reachY >= e.y && y + reachY < e.bottom();
            for (int x = e.x; x < e.right(); ++x, o += 4, centre += 4) {
                float sum[4] = {0, 0, 0, 0};
                if (rowInside && x - reachX >= e.x && x + reachX < e.right()) {
                    for (std::ptrdiff_t off : offsets)
                        for (int k = 0; k < 4; ++k) sum[k] += centre[off + k];
                } else {
                    for (const auto& [sx, sy] : steps) {
                        const int px = std::clamp(x + sx, e.x, e.right() - 1);
                        const int py = std::clamp(y + sy, e.y, e.bottom() - 1);
                        const float* p = image.row(py) + static_cast<std::size_t>(px - e.x) * 4;
                        for (int k = 0; k < 4; ++k) sum[k] += p[k];
                    }
                }
                for (int k = 0; k < 4; ++k) o[k] = sum[k] * scale;
            }
        }
    });
    return out;
}

RgbaImage motion(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const double length = v.number("streakLength");
    if (length <= 0 || image.empty()) return image;
    return directionalBlur(image, length, v.number("streakAngle") * std::numbers::pi / 180, workers);
}

// Stylisations.

// A repeatable value in 0...1 for a lattice point of a frame.
float latticeNoise(std::int64_t x, std::int64_t y, std::int64_t frame) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
                      static_cast<std::uint64_t>(frame) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

RgbaImage grain(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float s = static_cast<float>(v.number("strength") / 100);
    if (s <= 0) return image;
    const double size = std::max(v.number("grainSize"), 0.5);
    const std::int64_t frame = v.frame;
    mapColours(image, workers, [=](Colour& c, int x, int y) {
        // Value noise on a lattice `size` pixels apart, new on every frame; midtones take most.
        const double gx = x / size, gy = y / size;
        const auto ix = static_cast<std::int64_t>(std::floor(gx)), iy = static_cast<std::int64_t>(std::floor(gy));
        const float fx = static_cast<float>(gx - ix), fy = static_cast<float>(gy - iy);
        const float top = latticeNoise(ix, iy, frame) * (1 - fx) + latticeNoise(ix + 1, iy, frame) * fx;
        const float bottom = latticeNoise(ix, iy + 1, frame) * (1 - fx) + latticeNoise(ix + 1, iy + 1, frame) * fx;
        const float n = top * (1 - fy) + bottom * fy - 0.5f;
        const float l = luma(c);
        const float amount = s * 0.25f * n * (0.35f + 2.6f * l * (1 - l));
        for (float& ch : c) ch += amount;
        return 1.0f;
    });
    return image;
}

RgbaImage vignette(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float amount = static_cast<float>(v.number("strength") / -100);
    const PixelRect e = image.extent();
    if (amount == 0 || e.empty()) return image;
    const float size = static_cast<float>(v.number("size") / 100);
    const float roundness = static_cast<float>(v.number("curvature") / 100);
    const float falloff = static_cast<float>(v.number("falloff") / 100);
    const float cx = e.x + e.width * 0.5f, cy = e.y + e.height * 0.5f;
    const float halfW = e.width * 0.5f, halfH = e.height * 0.5f;
    // Roundness 1 is a circle, 0 the frame's own ellipse, below 0 towards a rounded rectangle.
    const float aspect = halfW / halfH;
    const float scaleY = 1 + std::max(roundness, 0.0f) * (1 / aspect - 1);
    const float exponent = 2 + std::max(-roundness, 0.0f) * 6;
    const float inner = 0.2f + size * 1.0f, outer = inner + 0.05f + falloff * 1.2f;
    mapColours(image, workers, [=](Colour& c, int x, int y) {
        const float u = std::abs((x + 0.5f - cx) / halfW);
        const float w = std::abs((y + 0.5f - cy) / halfH) / scaleY;
        const float d = std::pow(std::pow(u, exponent) + std::pow(w, exponent), 1 / exponent);
        const float t = smoothstep(inner, outer, d);
        for (float& ch : c) ch = amount < 0 ? ch * (1 + amount * t) : ch + (1 - ch) * amount * t;
        return 1.0f;
    });
    return image;
}

RgbaImage glow(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float s = static_cast<float>(v.number("strength") / 100);
    if (s <= 0 || image.empty()) return image;
    const float cutoff = static_cast<float>(v.number("cutoff") / 100);
    const float halation = static_cast<float>(v.number("halation") / 100);
    // The bright parts above the cutoff (reddened by halation), blurred into a halo, screened over.
    RgbaImage bright = image;
    mapColours(bright, workers, [=](Colour& c, int, int) {
        const float k = smoothstep(cutoff, std::min(cutoff + 0.15f, 1.0f) + 1e-4f, luma(c));
        for (float& ch : c) ch *= k;
        c[0] = std::min(c[0] * (1 + halation * 0.6f), 1.0f);
        c[2] *= 1 - halation * 0.4f;
        return 1.0f;
    });
    const RgbaImage halo = gaussianBlur(bright, std::max(v.number("haloRadius"), 0.5), workers, true, image.extent());
    mapWith(image, halo, workers, [s](Colour& c, const Colour& h, int, int) {
        for (int i = 0; i < 3; ++i) c[i] = 1 - (1 - c[i]) * (1 - s * h[i]);
    });
    return image;
}

RgbaImage chromaKey(RgbaImage image, const EffectValues& v, TileWorkers& workers) {
    const float range = static_cast<float>(v.number("range") / 100);
    if (range <= 0) return image;
    const float key = static_cast<float>(v.number("screenHue") / 360);
    const float softness = static_cast<float>(v.number("edgeSoftness") / 100);
    const float spill = static_cast<float>(v.number("spillSuppression") / 100);
    const float reach = range * 0.25f;  // hue distance (turns) fully keyed at range 100: a quarter turn
    const float edge = 0.02f + softness * 0.15f;
    mapColours(image, workers, [=](Colour& c, int, int) {
        Hsv hsv = toHsv(c);
        float distance = std::abs(hsv.h - key);
        distance = std::min(distance, 1 - distance);
        // Colourful pixels near the key hue go; greys and dark pixels stay.
        const float byHue = smoothstep(reach, reach + edge, distance);
        const float byColour = 1 - smoothstep(0.12f, 0.12f + edge + 0.1f, hsv.s) * smoothstep(0.08f, 0.2f, hsv.v);
        const float alpha = std::max(byHue, byColour);
        // Spill: what is left near the key hue loses that part of its colour.
        const float near = 1 - smoothstep(reach, reach * 2 + edge, distance);
        hsv.s *= 1 - spill * near;
        c = fromHsv(hsv);
        return alpha;
    });
    return image;
}

}  // namespace

void applyLookupCube(RgbaImage& image, const RgbaImage& cube, float mix, TileWorkers& workers) {
    const int n = cube.extent().width;
    if (n < 2 || cube.extent().height != n * n || mix <= 0) return;
    mix = std::min(mix, 1.0f);
    const float* lattice = cube.data();
    auto at = [&](int r, int g, int b) { return lattice + ((static_cast<std::size_t>(b) * n + g) * n + r) * 4; };
    mapColours(image, workers, [&](Colour& c, int, int) {
        const float s[3] = {clamp01(c[0]) * (n - 1), clamp01(c[1]) * (n - 1), clamp01(c[2]) * (n - 1)};
        int lo[3], hi[3];
        float d[3];
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(static_cast<int>(s[i]), n - 2);
            hi[i] = lo[i] + 1;
            d[i] = s[i] - static_cast<float>(lo[i]);
        }
        // Tetrahedral interpolation: the cube cell split along its diagonal by the order of d.
        const float* c000 = at(lo[0], lo[1], lo[2]);
        const float* c111 = at(hi[0], hi[1], hi[2]);
        const float *p1, *p2;
        float w0, w1, w2, w3;
        const float dr = d[0], dg = d[1], db = d[2];
        if (dr > dg) {
            if (dg > db) {
                p1 = at(hi[0], lo[1], lo[2]), p2 = at(hi[0], hi[1], lo[2]);
                w0 = 1 - dr, w1 = dr - dg, w2 = dg - db, w3 = db;
            } else if (dr > db) {
                p1 = at(hi[0], lo[1], lo[2]), p2 = at(hi[0], lo[1], hi[2]);
                w0 = 1 - dr, w1 = dr - db, w2 = db - dg, w3 = dg;
            } else {
                p1 = at(lo[0], lo[1], hi[2]), p2 = at(hi[0], lo[1], hi[2]);
                w0 = 1 - db, w1 = db - dr, w2 = dr - dg, w3 = dg;
            }
        } else {
            if (db > dg) {
                p1 = at(lo[0], lo[1], hi[2]), p2 = at(lo[0], hi[1], hi[2]);
                w0 = 1 - db, w1 = db - dg, w2 = dg - dr, w3 = dr;
            } else if (db > dr) {
                p1 = at(lo[0], hi[1], lo[2]), p2 = at(lo[0], hi[1], hi[2]);
                w0 = 1 - dg, w1 = dg - db, w2 = db - dr, w3 = dr;
            } else {
                p1 = at(lo[0], hi[1], lo[2]), p2 = at(hi[0], hi[1], lo[2]);
                w0 = 1 - dg, w1 = dg - dr, w2 = dr - db, w3 = db;
            }
        }
        for (int i = 0; i < 3; ++i) {
            const float looked = w0 * c000[i] + w1 * p1[i] + w2 * p2[i] + w3 * c111[i];
            c[i] = c[i] + (looked - c[i]) * mix;
        }
        return 1.0f;
    });
}

EffectOperation effectOperation(const std::string& kind) {
    static const std::map<std::string, EffectOperation> operations{
        {"grade.exposure", exposure},
        {"grade.contrast", contrast},
        {"grade.saturation", saturation},
        {"grade.whiteBalance", whiteBalance},
        {"grade.highlightShadow", toneRegions},
        {"grade.blackWhitePoint", tonePoints},
        {"grade.vibrance", vibrance},
        {"grade.wheels", liftGammaGain},
        {"grade.hueCurves", hueCurves},
        {"grade.toneCurves", toneCurves},
        {"grade.lut", lookupTable},
        {"texture.clarity", clarity},
        {"defocus.gaussian", gaussian},
        {"texture.sharpen", sharpen},
        {"texture.denoise", denoise},
        {"defocus.motion", motion},
        {"finish.grain", grain},
        {"finish.vignette", vignette},
        {"finish.glow", glow},
        {"matte.chroma", chromaKey},
    };
    auto it = operations.find(kind);
    return it == operations.end() ? EffectOperation(unchanged) : it->second;
}

}  // namespace klavora::editor::render
