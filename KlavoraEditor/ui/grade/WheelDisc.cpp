#include "KlavoraEditor/ui/grade/WheelDisc.h"

#include "KlavoraEditor/core/grade/GradeWheelMath.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numbers>

namespace klavora::editor::gradeui {

namespace {

constexpr int kSide = 192;
constexpr double kDisc = 82.5, kFull = 82, kRingInner = 85.5, kRingOuter = 96, kLightness = 0.62;

double decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double encode(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v * 255), 0.0, 255.0)); }

struct HueEntry {
    double da, db, chroma;
};

std::array<HueEntry, 720> hueTable() {
    std::array<HueEntry, 720> table{};
    for (int i = 0; i < 720; ++i) {
        const auto rgb = GradeWheelMath::hueColor(i / 720.0);
        const auto lab = oklabFromLinearSRGB(decode(rgb[0]), decode(rgb[1]), decode(rgb[2]));
        const double d = std::hypot(lab[1], lab[2]);
        const double da = d > 1e-9 ? lab[1] / d : 0, db = d > 1e-9 ? lab[2] / d : 0;
        table[static_cast<std::size_t>(i)] = {da, db, maxInGamutChroma(da, db, kLightness)};
    }
    return table;
}

}  // namespace

std::array<double, 3> oklabFromLinearSRGB(double r, double g, double b) {
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::array<double, 3> linearSRGBFromOklab(double L, double a, double b) {
    const double l = std::pow(L + 0.3963377774 * a + 0.2158037573 * b, 3);
    const double m = std::pow(L - 0.1055613458 * a - 0.0638541728 * b, 3);
    const double s = std::pow(L - 0.0894841775 * a - 1.2914855480 * b, 3);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

double maxInGamutChroma(double a, double b, double l) {
    double lo = 0, hi = 0.5;
    for (int i = 0; i < 18; ++i) {
        const double mid = (lo + hi) / 2;
        const auto rgb = linearSRGBFromOklab(l, mid * a, mid * b);
        const bool inside = std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= 0 && c <= 1; });
        (inside ? lo : hi) = mid;
    }
    return lo;
}

QImage makeWheelDiscImage() {
    const auto table = hueTable();
    QImage image(kSide, kSide, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    for (int i = 0; i < kSide; ++i) {
        auto* row = image.scanLine(i);
        for (int j = 0; j < kSide; ++j) {
            const double x = j + 0.5 - 96, y = 96 - i - 0.5;
            const double dist = std::hypot(x, y);
            double hue = std::atan2(y, x) / (2 * std::numbers::pi);
            if (hue < 0) hue += 1;
            std::array<double, 3> colour{};
            double coverage = 0;
            if (dist <= kDisc) {
                const auto index = static_cast<std::size_t>(std::min(static_cast<int>(hue * 720), 719));
                const HueEntry& e = table[index];
                const double chroma = std::min(dist / kFull, 1.0) * e.chroma;
                const auto linear = linearSRGBFromOklab(kLightness, chroma * e.da, chroma * e.db);
                for (int c = 0; c < 3; ++c) colour[static_cast<std::size_t>(c)] = encode(std::clamp(linear[static_cast<std::size_t>(c)], 0.0, 1.0));
                coverage = std::min(kDisc - dist, 1.0);
            } else if (dist >= kRingInner && dist <= kRingOuter) {
                const auto rgb = GradeWheelMath::hueColor(hue);
                colour = {rgb[0], rgb[1], rgb[2]};
                coverage = std::max(std::min({dist - kRingInner, kRingOuter - dist, 1.0}), 0.0);
            } else {
                continue;
            }
            auto* px = row + j * 4;
            for (int c = 0; c < 3; ++c) px[c] = byte(coverage * colour[static_cast<std::size_t>(c)]);
            px[3] = byte(coverage);
        }
    }
    image.setDevicePixelRatio(2);
    return image;
}

const QImage& wheelDiscImage() {
    static const QImage image = makeWheelDiscImage();
    return image;
}

}  // namespace klavora::editor::gradeui
