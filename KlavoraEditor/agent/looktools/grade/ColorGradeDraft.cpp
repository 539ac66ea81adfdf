#include "KlavoraEditor/agent/looktools/grade/ColorGradeDraft.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

Effect textEffect(const std::string& type, const std::string& key, const std::string& text) {
    Effect effect{makeUuidString(), type, true, {}, 2};
    effect.params[key].string = text;
    return effect;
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

void addPointList(Json& object, const char* key, const std::vector<CurvePoint>& points) {
    if (points.empty()) return;
    Json list = Json::array();
    for (const auto& p : points) list.push_back({p.x, p.y});
    object[key] = std::move(list);
}

}  // namespace

ColorGradeDraft ColorGradeDraft::fromEffects(const std::optional<std::vector<Effect>>& effects) {
    ColorGradeDraft draft;
    if (effects)
        for (const auto& effect : *effects) draft.absorbEffect(effect);
    return draft;
}

void ColorGradeDraft::absorbEffect(const Effect& effect) {
    for (auto adjustment : kAllGradeAdjustments) {
        const auto parameter = gradeEffectParameter(adjustment);
        if (parameter.effectType != effect.type) continue;
        if (auto value = numberParameter(effect, parameter.key)) values[GradeTarget::of(adjustment)] = *value;
    }
    if (effect.type == "grade.wheels") {
        for (auto zone : kAllGradeWheelZones) {
            const double x = numberParameter(effect, zoneKey(zone, "X")).value_or(0);
            const double y = numberParameter(effect, zoneKey(zone, "Y")).value_or(0);
            const double strength = std::min(std::sqrt(x * x + y * y), 100.0);
            if (strength > 0.000001) {
                double hue = std::atan2(y, x) * 180 / std::numbers::pi;
                if (hue < 0) hue += 360;
                values[GradeTarget::of(zone, GradeWheelComponent::hue)] = hue;
                values[GradeTarget::of(zone, GradeWheelComponent::strength)] = strength;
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

void ColorGradeDraft::merge(const GradeRequest& request) {
    for (const auto& [target, value] : request.values) values[target] = value;
    if (!request.curves.empty()) {
        ToneCurve merged = curve.value_or(ToneCurve{});
        for (const auto& [channel, points] : request.curves) {
            std::vector<CurvePoint>* lists[] = {&merged.master, &merged.red, &merged.green, &merged.blue};
            *lists[static_cast<int>(channel)] = points;
        }
        curve = merged;
    }
    if (request.rawHueCurves)
        hueCurves = request.rawHueCurves;
    else if (!request.hueTargets.empty())
        hueCurves = hueCurvesFromTargets(request.hueTargets);
    if (request.lut) {
        const auto clampedMix = [](double mix) { return snappedGradeValue(std::clamp(mix, 0.0, 100.0)); };
        if (request.lut->path) {
            lutFile = request.lut->path;
            lutMix = request.lut->mix ? clampedMix(*request.lut->mix) : 100.0;
        } else if (request.lut->mix) {
            lutMix = clampedMix(*request.lut->mix);
        }
    }
}

std::vector<Effect> ColorGradeDraft::effects() const {
    std::vector<Effect> made;
    std::vector<std::string> adjustmentTypes;
    for (auto adjustment : kAllGradeAdjustments) {
        const auto type = gradeEffectParameter(adjustment).effectType;
        if (std::find(adjustmentTypes.begin(), adjustmentTypes.end(), type) == adjustmentTypes.end())
            adjustmentTypes.push_back(type);
    }
    for (const auto& type : adjustmentTypes) {
        std::map<std::string, double> parameters;
        bool held = false;
        for (auto adjustment : kAllGradeAdjustments) {
            const auto parameter = gradeEffectParameter(adjustment);
            if (parameter.effectType != type) continue;
            const EffectKnob* knob = gradeKnob(adjustment);
            auto value = values.find(GradeTarget::of(adjustment));
            held = held || value != values.end();
            parameters[parameter.key] = snappedGradeValue(value != values.end() ? value->second : knob ? knob->defaultValue : 0);
        }
        if (held) made.push_back(makeEffect(type, parameters));
    }
    const bool wheels = std::any_of(values.begin(), values.end(), [](const auto& entry) { return entry.first.wheel; });
    if (wheels) {
        std::map<std::string, double> parameters;
        const auto valueOf = [this](GradeWheelZone zone, GradeWheelComponent component) {
            auto it = values.find(GradeTarget::of(zone, component));
            return it == values.end() ? 0.0 : it->second;
        };
        for (auto zone : kAllGradeWheelZones) {
            const double hue = valueOf(zone, GradeWheelComponent::hue) * std::numbers::pi / 180;
            const double strength = valueOf(zone, GradeWheelComponent::strength);
            parameters[zoneKey(zone, "X")] = snappedGradeValue(strength * std::cos(hue));
            parameters[zoneKey(zone, "Y")] = snappedGradeValue(strength * std::sin(hue));
            parameters[zoneKey(zone, "Brightness")] = snappedGradeValue(valueOf(zone, GradeWheelComponent::brightness));
        }
        made.push_back(makeEffect("grade.wheels", parameters));
    }
    if (curve && !isIdentityToneCurve(*curve))
        if (auto text = encodeToneCurve(*curve)) made.push_back(textEffect("grade.toneCurves", "shape", *text));
    if (hueCurves && !hueCurves->isNeutral())
        if (auto text = hueCurves->encodedText()) made.push_back(textEffect("grade.hueCurves", "shape", *text));
    if (lutFile) {
        Effect lut = textEffect("grade.lut", "path", *lutFile);
        lut.params["mix"].value = snappedGradeValue(lutMix.value_or(100));
        made.push_back(std::move(lut));
    }
    const auto& order = canonicalEffectOrder();
    const auto rank = [&order](const Effect& e) {
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), e.type) - order.begin());
    };
    std::stable_sort(made.begin(), made.end(), [&](const Effect& a, const Effect& b) { return rank(a) < rank(b); });
    return made;
}

std::optional<Json> ColorGradeDraft::gradeObject() const {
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
