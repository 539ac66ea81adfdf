#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/effects/GradeEdits.h"
#include "KlavoraEditor/core/grade/GradeWheelMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <numbers>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::optional<double> numberParameter(const Effect& effect, const std::string& key) {
    auto it = effect.params.find(key);
    if (it == effect.params.end() || !it->second.value) return std::nullopt;
    return *it->second.value;
}

std::optional<std::string> textParameter(const Effect& effect, const std::string& key) {
    auto it = effect.params.find(key);
    if (it == effect.params.end() || !it->second.string) return std::nullopt;
    return *it->second.string;
}

double fraction(double x) {
    double f = x - std::floor(x);
    return f < 0 ? f + 1 : f;
}

// Snapped, one point per x (the one farther from rest wins, a later one on a tie), sorted by x.
std::vector<CurvePoint> normalizeHueCurvePoints(const std::vector<CurvePoint>& points) {
    std::vector<CurvePoint> kept;
    for (const auto& point : points) {
        const CurvePoint snapped{snappedGradeValue(point.x), snappedGradeValue(point.y)};
        auto same = std::find_if(kept.begin(), kept.end(), [&](const CurvePoint& p) { return p.x == snapped.x; });
        if (same == kept.end())
            kept.push_back(snapped);
        else if (std::fabs(snapped.y - 0.5) >= std::fabs(same->y - 0.5))
            *same = snapped;
    }
    std::stable_sort(kept.begin(), kept.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    return kept;
}

std::string zoneKey(GradeWheelZone zone, const char* suffix) { return gradeName(zone) + suffix; }

// A zone's pad position as a hue in degrees (0 to 360) and a strength (at most 100).
struct PolarPad {
    double hue = 0;
    double strength = 0;
};

PolarPad polarPad(const Effect& wheels, GradeWheelZone zone) {
    const double x = numberParameter(wheels, zoneKey(zone, "X")).value_or(0);
    const double y = numberParameter(wheels, zoneKey(zone, "Y")).value_or(0);
    double hue = std::atan2(y, x) * 180 / std::numbers::pi;
    if (hue < 0) hue += 360;
    return {hue, std::min(std::sqrt(x * x + y * y), 100.0)};
}

void addPointList(Json& object, const char* key, const std::vector<CurvePoint>& points) {
    if (points.empty()) return;
    Json list = Json::array();
    for (const auto& p : points) list.push_back({p.x, p.y});
    object[key] = std::move(list);
}

// What a list's grade effects hold.
struct GradeReading {
    std::map<GradeTarget, double> values;
    std::optional<ToneCurve> curve;
    std::optional<HueQualifier> hueCurves;
    std::optional<std::string> lutFile;
    std::optional<double> lutMix;

    void absorb(const Effect& effect);
    std::optional<Json> object() const;
};

void GradeReading::absorb(const Effect& effect) {
    for (auto adjustment : kAllGradeAdjustments) {
        const auto parameter = gradeEffectParameter(adjustment);
        if (parameter.effectType != effect.type) continue;
        if (auto value = numberParameter(effect, parameter.key)) values[GradeTarget::of(adjustment)] = *value;
    }
    if (effect.type == "grade.wheels") {
        for (auto zone : kAllGradeWheelZones) {
            const PolarPad pad = polarPad(effect, zone);
            if (pad.strength > 0.000001) {
                values[GradeTarget::of(zone, GradeWheelComponent::hue)] = pad.hue;
                values[GradeTarget::of(zone, GradeWheelComponent::strength)] = pad.strength;
            }
            if (auto brightness = numberParameter(effect, zoneKey(zone, "Brightness")))
                values[GradeTarget::of(zone, GradeWheelComponent::brightness)] = *brightness;
        }
    } else if (effect.type == "grade.toneCurves") {
        const auto shape = textParameter(effect, "shape");
        curve = shape ? decodeToneCurve(*shape) : std::nullopt;
    } else if (effect.type == "grade.hueCurves") {
        const auto shape = textParameter(effect, "shape");
        hueCurves = shape ? HueQualifier::decode(*shape) : std::nullopt;
    } else if (effect.type == "grade.lut") {
        lutFile = textParameter(effect, "path");
        lutMix = numberParameter(effect, "mix");
    }
}

std::optional<Json> GradeReading::object() const {
    Json object = Json::object();
    Json adjustments = Json::object();
    for (auto adjustment : kAllGradeAdjustments) {
        auto value = values.find(GradeTarget::of(adjustment));
        if (value == values.end()) continue;
        const EffectKnob* knob = gradeKnob(adjustment);
        if (value->second != (knob ? knob->defaultValue : 0)) adjustments[gradeName(adjustment)] = value->second;
    }
    if (!adjustments.empty()) object["adjustments"] = std::move(adjustments);
    Json wheels = Json::object();
    for (auto zone : kAllGradeWheelZones) {
        Json wheel = Json::object();
        auto strength = values.find(GradeTarget::of(zone, GradeWheelComponent::strength));
        if (strength != values.end() && strength->second > 0) {
            auto hue = values.find(GradeTarget::of(zone, GradeWheelComponent::hue));
            wheel["hue"] = hue == values.end() ? 0.0 : hue->second;
            wheel["strength"] = strength->second;
        }
        auto brightness = values.find(GradeTarget::of(zone, GradeWheelComponent::brightness));
        if (brightness != values.end() && brightness->second != 0) wheel["brightness"] = brightness->second;
        if (!wheel.empty()) wheels[gradeName(zone)] = std::move(wheel);
    }
    if (!wheels.empty()) object["wheels"] = std::move(wheels);
    if (curve) {
        Json curves = Json::object();
        addPointList(curves, "luma", curve->master);
        addPointList(curves, "red", curve->red);
        addPointList(curves, "green", curve->green);
        addPointList(curves, "blue", curve->blue);
        if (!curves.empty()) object["curves"] = std::move(curves);
    }
    if (hueCurves) {
        Json hue = Json::object();
        addPointList(hue, "hue", hueCurves->hueVsHue);
        addPointList(hue, "saturation", hueCurves->hueVsSat);
        addPointList(hue, "luma", hueCurves->hueVsLum);
        if (!hue.empty()) object["hueCurves"] = std::move(hue);
    }
    if (lutFile) object["lut"] = {{"path", *lutFile}, {"mix", lutMix.value_or(100.0)}};
    if (object.empty()) return std::nullopt;
    return object;
}

GradeControl gradeControl(const std::string& effectType, const std::string& key) {
    return {effectType, key, std::nullopt, std::nullopt};
}

double knobDefault(const GradeControl& control) {
    const EffectKnob* knob = control.knob();
    return knob ? knob->defaultValue : 0;
}

void applyAdjustments(std::vector<Effect>& effects, const std::map<GradeTarget, double>& values) {
    // Values that leave their default go first, so an effect that stays graded is never dropped and
    // made again in between.
    for (const bool toDefault : {false, true})
        for (const auto& [target, value] : values) {
            if (target.wheel) continue;
            const auto parameter = gradeEffectParameter(target.adjustment);
            const GradeControl control = gradeControl(parameter.effectType, parameter.key);
            const double snapped = snappedGradeValue(value);
            if ((snapped == knobDefault(control)) == toDefault) GradeEdits::setGradeParameter(effects, control, snapped);
        }
}

void applyWheels(std::vector<Effect>& effects, const std::map<GradeTarget, double>& values) {
    const auto sent = [&values](GradeWheelZone zone, GradeWheelComponent component) -> std::optional<double> {
        auto it = values.find(GradeTarget::of(zone, component));
        return it == values.end() ? std::nullopt : std::optional<double>(it->second);
    };
    for (std::size_t i = 0; i < kAllGradeWheelZones.size(); ++i) {
        const GradeWheelZone zone = kAllGradeWheelZones[i];
        const GradeWheelMath::Zone& keys = GradeWheelMath::zones[i];
        const auto hue = sent(zone, GradeWheelComponent::hue);
        const auto strength = sent(zone, GradeWheelComponent::strength);
        if (hue || strength) {
            const auto wheels = std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == "grade.wheels"; });
            const PolarPad stored = wheels == effects.end() ? PolarPad{} : polarPad(*wheels, zone);
            const double radians = hue.value_or(stored.hue) * std::numbers::pi / 180;
            const double radius = strength.value_or(stored.strength);
            GradeEdits::setWheelPad(effects, keys, radius * std::cos(radians), radius * std::sin(radians));
        }
        if (auto brightness = sent(zone, GradeWheelComponent::brightness))
            GradeEdits::setGradeParameter(effects, gradeControl("grade.wheels", keys.brightness), snappedGradeValue(*brightness));
    }
}

void applyLUT(std::vector<Effect>& effects, const GradeLUTRequest& lut) {
    const auto mix = [](double value) { return snappedGradeValue(std::clamp(value, 0.0, 100.0)); };
    const GradeControl mixControl = gradeControl("grade.lut", "mix");
    if (lut.path) {
        GradeEdits::setLutPath(effects, *lut.path);
        GradeEdits::setGradeParameter(effects, mixControl, lut.mix ? mix(*lut.mix) : 100.0);
    } else if (lut.mix && std::any_of(effects.begin(), effects.end(), [](const Effect& e) { return e.type == "grade.lut"; })) {
        GradeEdits::setGradeParameter(effects, mixControl, mix(*lut.mix));
    }
}

}  // namespace

bool isGradeEffect(const Effect& effect) { return effect.type.rfind("grade.", 0) == 0; }

void removeGradeEffects(std::vector<Effect>& effects) {
    std::set<std::string> types;
    for (const auto& effect : effects)
        if (isGradeEffect(effect)) types.insert(effect.type);
    GradeEdits::removeEffectsOfTypes(effects, types);
}

void applyGradeRequest(std::vector<Effect>& effects, const GradeRequest& request) {
    applyAdjustments(effects, request.values);
    applyWheels(effects, request.values);
    for (const auto& [channel, points] : request.curves)
        GradeEdits::setToneCurveChannel(effects, static_cast<int>(channel), points);
    std::optional<HueQualifier> hueCurves = request.rawHueCurves;
    if (!hueCurves && !request.hueTargets.empty()) hueCurves = hueCurvesFromTargets(request.hueTargets);
    if (hueCurves) {
        const std::vector<CurvePoint>* channels[] = {&hueCurves->hueVsHue, &hueCurves->hueVsSat, &hueCurves->hueVsLum};
        for (int channel = 0; channel < 3; ++channel) GradeEdits::setHueCurveChannel(effects, channel, *channels[channel]);
    }
    if (request.lut) applyLUT(effects, *request.lut);
}

ColorGradeDraft ColorGradeDraft::fromEffects(const std::optional<std::vector<Effect>>& effects) {
    ColorGradeDraft draft;
    if (effects) std::copy_if(effects->begin(), effects->end(), std::back_inserter(draft.grade_), isGradeEffect);
    return draft;
}

std::optional<Json> ColorGradeDraft::gradeObject() const {
    // As the grade edits do, the first effect of a type is the one that counts.
    GradeReading reading;
    std::set<std::string> read;
    for (const auto& effect : grade_)
        if (read.insert(effect.type).second) reading.absorb(effect);
    return reading.object();
}

HueQualifier hueCurvesFromTargets(const std::vector<HueTarget>& targets) {
    std::vector<CurvePoint> rotation, saturation, lightness;
    const auto bump = [](std::vector<CurvePoint>& list, double centre, double height) {
        list.push_back({fraction(centre - 0.06), 0.5});
        list.push_back({centre, height});
        list.push_back({fraction(centre + 0.06), 0.5});
    };
    for (const auto& target : targets) {
        const double centre = fraction(target.hue / 360);
        if (target.rotate && std::fabs(*target.rotate) > 0.000001)
            bump(rotation, centre, 0.5 + std::clamp(*target.rotate, -30.0, 30.0) / 60);
        if (target.saturation && std::fabs(*target.saturation) > 0.0001)
            bump(saturation, centre, 0.5 + std::clamp(*target.saturation, -100.0, 100.0) / 200);
        if (target.lightness && std::fabs(*target.lightness) > 0.0001)
            bump(lightness, centre, 0.5 + std::clamp(*target.lightness, -50.0, 50.0) / 100);
    }
    HueQualifier qualifier;
    qualifier.hueVsHue = normalizeHueCurvePoints(rotation);
    qualifier.hueVsSat = normalizeHueCurvePoints(saturation);
    qualifier.hueVsLum = normalizeHueCurvePoints(lightness);
    return qualifier;
}

std::optional<Json> clipGradeObject(const std::optional<std::vector<Effect>>& effects) {
    return ColorGradeDraft::fromEffects(effects).gradeObject();
}

}  // namespace klavora::editor
