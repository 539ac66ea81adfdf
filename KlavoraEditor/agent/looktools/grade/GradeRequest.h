#pragma once
// The colour grade vocabulary color_grade speaks and its strict parser: the ten primary
// corrections, the three wheels, tone curves, hue curves (targets or raw point lists) and a LUT.
// Every refusal names the exact path of the value at fault ("color_grade.wheels.shadows.hue").

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <nlohmann/json.hpp>

#include <array>
#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

enum class GradeAdjustment { exposure, contrast, highlights, shadows, blacks, whites, temperature, tint, vibrance, saturation };
enum class GradeWheelZone { shadows, midtones, highlights };
enum class GradeWheelComponent { hue, strength, brightness };
enum class GradeCurveChannel { luma, red, green, blue };

inline constexpr std::array kAllGradeAdjustments{
    GradeAdjustment::exposure, GradeAdjustment::contrast, GradeAdjustment::highlights, GradeAdjustment::shadows,
    GradeAdjustment::blacks,   GradeAdjustment::whites,   GradeAdjustment::temperature, GradeAdjustment::tint,
    GradeAdjustment::vibrance, GradeAdjustment::saturation};
inline constexpr std::array kAllGradeWheelZones{GradeWheelZone::shadows, GradeWheelZone::midtones, GradeWheelZone::highlights};
inline constexpr std::array kAllGradeWheelComponents{GradeWheelComponent::hue, GradeWheelComponent::strength,
                                                     GradeWheelComponent::brightness};
inline constexpr std::array kAllGradeCurveChannels{GradeCurveChannel::luma, GradeCurveChannel::red, GradeCurveChannel::green,
                                                   GradeCurveChannel::blue};

std::string gradeName(GradeAdjustment adjustment);
std::string gradeName(GradeWheelZone zone);
std::string gradeName(GradeWheelComponent component);
std::string gradeName(GradeCurveChannel channel);

struct GradeEffectParameter {
    std::string effectType;
    std::string key;
};
GradeEffectParameter gradeEffectParameter(GradeAdjustment adjustment);
// The catalogue knob of an adjustment; none when the catalogue has no such rule or knob.
const EffectKnob* gradeKnob(GradeAdjustment adjustment);

// An adjustment, or one component of one wheel.
struct GradeTarget {
    bool wheel = false;
    GradeAdjustment adjustment = GradeAdjustment::exposure;
    GradeWheelZone zone = GradeWheelZone::shadows;
    GradeWheelComponent component = GradeWheelComponent::hue;

    static GradeTarget of(GradeAdjustment a) { return {false, a, GradeWheelZone::shadows, GradeWheelComponent::hue}; }
    static GradeTarget of(GradeWheelZone z, GradeWheelComponent c) { return {true, GradeAdjustment::exposure, z, c}; }
    auto operator<=>(const GradeTarget&) const = default;
};

struct HueTarget {
    double hue = 0;  // degrees
    std::optional<double> rotate;
    std::optional<double> saturation;
    std::optional<double> lightness;
};

struct GradeLUTRequest {
    std::optional<std::string> path;
    std::optional<double> mix;
};

struct GradeRequest {
    std::map<GradeTarget, double> values;
    std::map<GradeCurveChannel, std::vector<CurvePoint>> curves;
    std::vector<HueTarget> hueTargets;
    std::optional<HueQualifier> rawHueCurves;
    std::optional<GradeLUTRequest> lut;

    bool empty() const { return values.empty() && curves.empty() && hueTargets.empty() && !rawHueCurves && !lut; }
};

// The grade keys (listed in refusals) and the older flat keys (accepted, never listed).
const std::set<std::string>& gradeKeys();
const std::set<std::string>& flatGradeKeys();

// Reads the grade fields of an object; other keys are left to the caller. `label` prefixes messages.
GradeRequest parseGradeRequest(const nlohmann::json& object, const std::string& label);
// The value as an object, else "<label> takes an object.".
const nlohmann::json& gradeArgumentObject(const nlohmann::json& value, const std::string& label);
// "<label> does not take 'a', 'b'. It takes: <listed>." for keys outside `accepted`.
void rejectStrayGradeKeys(const nlohmann::json& object, const std::set<std::string>& accepted,
                          const std::set<std::string>& listed, const std::string& label);
std::vector<CurvePoint> parseGradeCurvePoints(const nlohmann::json& value, const std::string& label);

// Nearest multiple of 0.001, halves away from zero; values too large to scale stay as they are.
double snappedGradeValue(double value);

}  // namespace klavora::editor
