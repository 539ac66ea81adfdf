#pragma once
// The arithmetic of the three colour wheels (shadows, midtones, highlights): the zones and their
// parameter keys, the tint of a pad position, and lift, gain and gamma for the wheel grade.
// Pad offsets are stored in percent (the unit disc scaled by 100, x right, y up); a hue is a fraction
// of a turn from red through yellow, green, cyan, blue and magenta.

#include <array>
#include <map>
#include <string>

namespace klavora::editor::GradeWheelMath {

struct Zone {
    const char* title;
    const char* padX;
    const char* padY;
    const char* brightness;
    double brightnessLower;
    double brightnessUpper;
};

inline constexpr std::array<Zone, 3> zones{{
    {"Shadows", "shadowsX", "shadowsY", "shadowsBrightness", -50, 50},
    {"Midtones", "midtonesX", "midtonesY", "midtonesBrightness", -50, 100},
    {"Highlights", "highlightsX", "highlightsY", "highlightsBrightness", -50, 50},
}};

using RGB = std::array<double, 3>;
using Vector3 = std::array<float, 3>;
using Parameters = std::map<std::string, double>;

RGB hueColor(double hue);
// The RGB offset of a pad position in unit coordinates; positions outside the disc act as on its rim.
RGB padTint(double x, double y);
RGB zoneTint(const Zone& zone, const Parameters& parameters);

struct LiftGainGamma {
    Vector3 lift;
    Vector3 gain;
    Vector3 gamma;
};
LiftGainGamma liftGainGamma(const Parameters& parameters);
// True when no zone key holds a value other than 0 (a NaN counts as other).
bool isNeutral(const Parameters& parameters);

} // namespace klavora::editor::GradeWheelMath
