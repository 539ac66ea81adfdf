#include "KlavoraEditor/core/grade/GradeWheelMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavora::editor::GradeWheelMath {

namespace {

double valueOf(const Parameters& p, const char* key) {
    auto it = p.find(key);
    return it == p.end() ? 0.0 : it->second;
}

} // namespace

RGB hueColor(double h) {
    const double w = h - std::floor(h);
    const double s = 6 * w;
    const int sector = static_cast<int>(s) % 6;
    const double f = s - std::floor(s);
    switch (sector) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
    }
}

RGB padTint(double x, double y) {
    double r = std::sqrt(x * x + y * y);
    if (r >= 1) {
        r = 1;
    } else if (r <= 1e-6) {
        return {0, 0, 0};
    }
    const RGB c = hueColor(std::atan2(y, x) / (2 * std::numbers::pi));
    const double m = (c[0] + c[1] + c[2]) / 3;
    return {r * (c[0] - m), r * (c[1] - m), r * (c[2] - m)};
}

RGB zoneTint(const Zone& zone, const Parameters& p) {
    return padTint(valueOf(p, zone.padX) / 100, valueOf(p, zone.padY) / 100);
}

LiftGainGamma liftGainGamma(const Parameters& p) {
    const RGB s = zoneTint(zones[0], p), m = zoneTint(zones[1], p), h = zoneTint(zones[2], p);
    const double sb = valueOf(p, "shadowsBrightness") / 100;
    const double mb = valueOf(p, "midtonesBrightness") / 100;
    const double hb = valueOf(p, "highlightsBrightness") / 100;
    LiftGainGamma out{};
    for (int c = 0; c < 3; ++c) {
        out.lift[c] = static_cast<float>(0.2 * s[c] + sb);
        out.gain[c] = static_cast<float>((0.35 * h[c] + 1) * (1 + hb));
        out.gamma[c] = static_cast<float>(1 / std::max((0.35 * m[c] + 1) * (1 + mb), 0.01));
    }
    return out;
}

bool isNeutral(const Parameters& p) {
    for (const Zone& zone : zones)
        for (const char* key : {zone.padX, zone.padY, zone.brightness})
            if (auto it = p.find(key); it != p.end() && !(it->second == 0)) return false;
    return true;
}

} // namespace klavora::editor::GradeWheelMath
