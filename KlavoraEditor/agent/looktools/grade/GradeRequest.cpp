#include "KlavoraEditor/agent/looktools/grade/GradeRequest.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

std::string joined(const std::set<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

std::string kelvinText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double numberAt(const Json& object, const std::string& key, const std::string& path) {
    const Json& value = object.at(key);
    if (!value.is_number()) throw ToolRefusal(path + " takes a finite number.");
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw ToolRefusal(path + " takes a finite number.");
    return number;
}

// "<path> is <value>; it takes <min> to <max>." (with the kelvin note for temperatures).
double inRange(double value, double low, double high, const std::string& path, bool kelvin = false) {
    if (value >= low && value <= high) return value;
    std::string note;
    if (kelvin) {
        const EffectKnob* knob = gradeKnob(GradeAdjustment::temperature);
        note = " kelvin: " + kelvinText(knob ? knob->defaultValue : 0) + " is neutral, and higher is warmer";
    }
    throw ToolRefusal(path + " is " + numberText(value) + "; it takes " + numberText(low) + " to " + numberText(high) + note + ".");
}

struct FlatKey {
    const char* key;
    double low, high;
    GradeTarget target;
    double offset, scale;
};

const std::vector<FlatKey>& flatKeyTable() {
    using A = GradeAdjustment;
    using Z = GradeWheelZone;
    using C = GradeWheelComponent;
    static const std::vector<FlatKey> table = {
        {"exposure", -3, 3, GradeTarget::of(A::exposure), 0, 1},
        {"contrast", 0.5, 1.5, GradeTarget::of(A::contrast), 1, 100},
        {"saturation", 0, 2, GradeTarget::of(A::saturation), 1, 100},
        {"vibrance", -1, 1, GradeTarget::of(A::vibrance), 0, 100},
        {"temperature", 2000, 11000, GradeTarget::of(A::temperature), 0, 1},
        {"tint", -100, 100, GradeTarget::of(A::tint), 0, 1},
        {"highlights", -1, 1, GradeTarget::of(A::highlights), 0, 100},
        {"shadows", -1, 1, GradeTarget::of(A::shadows), 0, 100},
        {"blacks", -1, 1, GradeTarget::of(A::blacks), 0, 100},
        {"whites", -1, 1, GradeTarget::of(A::whites), 0, 100},
        {"shadowsHue", 0, 360, GradeTarget::of(Z::shadows, C::hue), 0, 1},
        {"shadowsAmount", 0, 1, GradeTarget::of(Z::shadows, C::strength), 0, 100},
        {"shadowsLum", -0.5, 0.5, GradeTarget::of(Z::shadows, C::brightness), 0, 100},
        {"midsHue", 0, 360, GradeTarget::of(Z::midtones, C::hue), 0, 1},
        {"midsAmount", 0, 1, GradeTarget::of(Z::midtones, C::strength), 0, 100},
        {"midsGamma", 0.5, 2, GradeTarget::of(Z::midtones, C::brightness), 1, 100},
        {"highsHue", 0, 360, GradeTarget::of(Z::highlights, C::hue), 0, 1},
        {"highsAmount", 0, 1, GradeTarget::of(Z::highlights, C::strength), 0, 100},
        {"highsGain", 0.5, 1.5, GradeTarget::of(Z::highlights, C::brightness), 1, 100}};
    return table;
}

const std::pair<const char*, GradeCurveChannel> kFlatCurves[] = {{"masterCurve", GradeCurveChannel::luma},
                                                                 {"redCurve", GradeCurveChannel::red},
                                                                 {"greenCurve", GradeCurveChannel::green},
                                                                 {"blueCurve", GradeCurveChannel::blue}};

std::set<std::string> namesOf(auto const& values) {
    std::set<std::string> names;
    for (auto value : values) names.insert(gradeName(value));
    return names;
}

GradeLUTRequest parseLUT(const Json& value, const std::string& label) {
    const Json& lut = gradeArgumentObject(value, label + ".lut");
    rejectStrayGradeKeys(lut, {"path", "mix", "strength"}, {"mix", "path"}, label + ".lut");
    GradeLUTRequest request;
    if (lut.contains("mix"))
        request.mix = inRange(numberAt(lut, "mix", label + ".lut.mix"), 0, 100, label + ".lut.mix");
    else if (lut.contains("strength"))
        request.mix = inRange(numberAt(lut, "strength", label + ".lut.strength"), 0, 1, label + ".lut.strength") * 100;
    if (lut.contains("path")) {
        const Json& path = lut["path"];
        std::string text = path.is_string() ? path.get<std::string>() : std::string();
        const auto first = text.find_first_not_of(" \t\r\n");
        const auto last = text.find_last_not_of(" \t\r\n");
        if (first == std::string::npos) throw ToolRefusal(label + ".lut.path is blank; send the path of a .cube file.");
        request.path = text.substr(first, last - first + 1);
    }
    if (!request.path && !request.mix)
        throw ToolRefusal(label + ".lut needs a path, or a mix alone to re-blend the LUT already applied.");
    return request;
}

HueTarget parseHueTarget(const Json& value, std::size_t index, const std::string& label) {
    const std::string path = label + ".hueCurves.targets[" + std::to_string(index) + "]";
    const Json& object = gradeArgumentObject(value, path);
    rejectStrayGradeKeys(object, {"hue", "rotate", "saturation", "lightness", "targetHue", "hueShift", "satScale", "lumShift"},
                         {"hue", "lightness", "rotate", "saturation"}, path);
    HueTarget target;
    for (const char* key : {"rotate", "hueShift"})
        if (object.contains(key)) {
            target.rotate = inRange(numberAt(object, key, path + "." + key), -30, 30, path + "." + key);
            break;
        }
    if (object.contains("saturation"))
        target.saturation = inRange(numberAt(object, "saturation", path + ".saturation"), -100, 100, path + ".saturation");
    else if (object.contains("satScale"))
        target.saturation = (inRange(numberAt(object, "satScale", path + ".satScale"), 0, 2, path + ".satScale") - 1) * 100;
    if (object.contains("lightness"))
        target.lightness = inRange(numberAt(object, "lightness", path + ".lightness"), -50, 50, path + ".lightness");
    else if (object.contains("lumShift"))
        target.lightness = inRange(numberAt(object, "lumShift", path + ".lumShift"), -0.5, 0.5, path + ".lumShift") * 100;
    if (!target.rotate && !target.saturation && !target.lightness)
        throw ToolRefusal(path + " changes nothing; send rotate, saturation, or lightness.");
    const char* hueKey = object.contains("hue") ? "hue" : object.contains("targetHue") ? "targetHue" : nullptr;
    if (!hueKey) throw ToolRefusal(path + " needs hue: which source hue, 0 to 360 degrees, to change.");
    target.hue = inRange(numberAt(object, hueKey, path + "." + hueKey), 0, 360, path + "." + hueKey);
    return target;
}

// Raw lists of a hue qualifier, read under three keys; refused when they hold no point together.
HueQualifier parseRawHueCurves(const Json& object, const std::array<const char*, 3>& keys, const std::string& label) {
    HueQualifier qualifier;
    std::vector<CurvePoint>* lists[] = {&qualifier.hueVsHue, &qualifier.hueVsSat, &qualifier.hueVsLum};
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (object.contains(keys[i])) *lists[i] = parseGradeCurvePoints(object[keys[i]], label + "." + keys[i]);
    if (qualifier.hueVsHue.empty() && qualifier.hueVsSat.empty() && qualifier.hueVsLum.empty())
        throw ToolRefusal(label + " holds no curve points.");
    return qualifier;
}

void parseHueCurves(const Json& value, const std::string& label, GradeRequest& request) {
    const std::string path = label + ".hueCurves";
    const Json& object = gradeArgumentObject(value, path);
    rejectStrayGradeKeys(object, {"targets", "hue", "saturation", "luma"}, {"targets", "hue", "saturation", "luma"}, path);
    const bool raw = object.contains("hue") || object.contains("saturation") || object.contains("luma");
    if (object.contains("targets") && raw)
        throw ToolRefusal(path + " takes targets or the raw hue, saturation and luma curves, not both.");
    if (raw) {
        request.rawHueCurves = parseRawHueCurves(object, {"hue", "saturation", "luma"}, path);
        return;
    }
    auto targets = object.find("targets");
    if (targets == object.end() || !targets->is_array() || targets->empty())
        throw ToolRefusal(path + ".targets needs at least one target.");
    for (std::size_t i = 0; i < targets->size(); ++i) request.hueTargets.push_back(parseHueTarget((*targets)[i], i, label));
}

}  // namespace

std::string gradeName(GradeAdjustment adjustment) {
    static const char* names[] = {"exposure", "contrast", "highlights", "shadows", "blacks",
                                  "whites",   "temperature", "tint",    "vibrance", "saturation"};
    return names[static_cast<int>(adjustment)];
}
std::string gradeName(GradeWheelZone zone) {
    static const char* names[] = {"shadows", "midtones", "highlights"};
    return names[static_cast<int>(zone)];
}
std::string gradeName(GradeWheelComponent component) {
    static const char* names[] = {"hue", "strength", "brightness"};
    return names[static_cast<int>(component)];
}
std::string gradeName(GradeCurveChannel channel) {
    static const char* names[] = {"luma", "red", "green", "blue"};
    return names[static_cast<int>(channel)];
}

GradeEffectParameter gradeEffectParameter(GradeAdjustment adjustment) {
    switch (adjustment) {
    case GradeAdjustment::exposure: return {"grade.exposure", "stops"};
    case GradeAdjustment::contrast: return {"grade.contrast", "contrast"};
    case GradeAdjustment::highlights: return {"grade.highlightShadow", "highlights"};
    case GradeAdjustment::shadows: return {"grade.highlightShadow", "shadows"};
    case GradeAdjustment::blacks: return {"grade.blackWhitePoint", "blacks"};
    case GradeAdjustment::whites: return {"grade.blackWhitePoint", "whites"};
    case GradeAdjustment::temperature: return {"grade.whiteBalance", "temperature"};
    case GradeAdjustment::tint: return {"grade.whiteBalance", "tint"};
    case GradeAdjustment::vibrance: return {"grade.vibrance", "vibrance"};
    case GradeAdjustment::saturation: return {"grade.saturation", "saturation"};
    }
    return {"grade.exposure", "stops"};
}

const EffectKnob* gradeKnob(GradeAdjustment adjustment) {
    const auto parameter = gradeEffectParameter(adjustment);
    const EffectRule* rule = EffectRule::find(parameter.effectType);
    return rule ? rule->knob(parameter.key) : nullptr;
}

const std::set<std::string>& gradeKeys() {
    static const std::set<std::string> keys = {"adjustments", "wheels", "curves", "hueCurves", "lut"};
    return keys;
}

const std::set<std::string>& flatGradeKeys() {
    static const std::set<std::string> keys = [] {
        std::set<std::string> out = {"masterCurve", "redCurve", "greenCurve", "blueCurve", "hueCurvesRaw"};
        for (const auto& flat : flatKeyTable()) out.insert(flat.key);
        return out;
    }();
    return keys;
}

double snappedGradeValue(double value) {
    if (!std::isfinite(value)) return value;
    const double scaled = value * 1000;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e15) return value;
    return std::round(scaled) / 1000;
}

const Json& gradeArgumentObject(const Json& value, const std::string& label) {
    if (!value.is_object()) throw ToolRefusal(label + " takes an object.");
    return value;
}

void rejectStrayGradeKeys(const Json& object, const std::set<std::string>& accepted, const std::set<std::string>& listed,
                          const std::string& label) {
    std::set<std::string> stray;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!accepted.count(it.key())) stray.insert("'" + it.key() + "'");
    if (!stray.empty()) throw ToolRefusal(label + " does not take " + joined(stray) + ". It takes: " + joined(listed) + ".");
}

std::vector<CurvePoint> parseGradeCurvePoints(const Json& value, const std::string& label) {
    if (!value.is_array()) throw ToolRefusal(label + " takes an array of [x, y] points.");
    std::vector<CurvePoint> points;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string element = label + "[" + std::to_string(i) + "]";
        const Json& pair = value[i];
        if (!pair.is_array() || pair.size() != 2) throw ToolRefusal(element + " takes one [x, y] pair of numbers.");
        double coordinates[2];
        for (std::size_t j = 0; j < 2; ++j) {
            const bool number = pair[j].is_number() && std::isfinite(pair[j].get<double>());
            const double v = number ? pair[j].get<double>() : -1;
            if (!number || v < 0 || v > 1)
                throw ToolRefusal(element + "[" + std::to_string(j) + "] takes a number from 0 to 1.");
            coordinates[j] = snappedGradeValue(v);
        }
        points.push_back({coordinates[0], coordinates[1]});
    }
    return points;
}

GradeRequest parseGradeRequest(const Json& object, const std::string& label) {
    GradeRequest request;
    if (object.contains("lut")) request.lut = parseLUT(object["lut"], label);
    for (const auto& flat : flatKeyTable()) {
        if (!object.contains(flat.key)) continue;
        const std::string path = label + "." + flat.key;
        const double sent = inRange(numberAt(object, flat.key, path), flat.low, flat.high, path,
                                    std::string(flat.key) == "temperature");
        request.values[flat.target] = flat.scale * (sent - flat.offset);
    }
    if (object.contains("adjustments")) {
        const std::string path = label + ".adjustments";
        const Json& adjustments = gradeArgumentObject(object["adjustments"], path);
        const auto names = namesOf(kAllGradeAdjustments);
        rejectStrayGradeKeys(adjustments, names, names, path);
        for (auto adjustment : kAllGradeAdjustments) {
            const std::string name = gradeName(adjustment);
            if (!adjustments.contains(name)) continue;
            const EffectKnob* knob = gradeKnob(adjustment);
            request.values[GradeTarget::of(adjustment)] =
                inRange(numberAt(adjustments, name, path + "." + name), knob ? knob->lower : -100, knob ? knob->upper : 100,
                        path + "." + name, adjustment == GradeAdjustment::temperature);
        }
    }
    if (object.contains("wheels")) {
        const std::string path = label + ".wheels";
        const Json& wheels = gradeArgumentObject(object["wheels"], path);
        const auto zones = namesOf(kAllGradeWheelZones);
        rejectStrayGradeKeys(wheels, zones, zones, path);
        for (auto zone : kAllGradeWheelZones) {
            const std::string zoneName = gradeName(zone);
            if (!wheels.contains(zoneName)) continue;
            const Json& wheel = gradeArgumentObject(wheels[zoneName], path + "." + zoneName);
            const auto components = namesOf(kAllGradeWheelComponents);
            rejectStrayGradeKeys(wheel, components, components, path + "." + zoneName);
            for (auto component : kAllGradeWheelComponents) {
                const std::string name = gradeName(component);
                if (!wheel.contains(name)) continue;
                const std::string at = path + "." + zoneName + "." + name;
                double low = 0, high = 360;
                if (component == GradeWheelComponent::strength) high = 100;
                if (component == GradeWheelComponent::brightness) {
                    low = -50;
                    high = zone == GradeWheelZone::midtones ? 100 : 50;
                }
                request.values[GradeTarget::of(zone, component)] = inRange(numberAt(wheel, name, at), low, high, at);
            }
        }
    }
    for (const auto& [key, channel] : kFlatCurves)
        if (object.contains(key)) request.curves[channel] = parseGradeCurvePoints(object[key], label + "." + key);
    if (object.contains("curves")) {
        const std::string path = label + ".curves";
        const Json& curves = gradeArgumentObject(object["curves"], path);
        const auto channels = namesOf(kAllGradeCurveChannels);
        rejectStrayGradeKeys(curves, channels, channels, path);
        for (auto channel : kAllGradeCurveChannels)
            if (curves.contains(gradeName(channel)))
                request.curves[channel] = parseGradeCurvePoints(curves[gradeName(channel)], path + "." + gradeName(channel));
    }
    if (object.contains("hueCurves")) parseHueCurves(object["hueCurves"], label, request);
    if (object.contains("hueCurvesRaw")) {
        const std::string path = label + ".hueCurvesRaw";
        const Json& raw = gradeArgumentObject(object["hueCurvesRaw"], path);
        rejectStrayGradeKeys(raw, {"hueVsHue", "hueVsSat", "hueVsLum"}, {"hueVsHue", "hueVsSat", "hueVsLum"}, path);
        request.rawHueCurves = parseRawHueCurves(raw, {"hueVsHue", "hueVsSat", "hueVsLum"}, path);
    }
    return request;
}

}  // namespace klavora::editor
