#include "KlavoraEditor/core/effects/EffectParameterSchema.h"

#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace klavora::editor::EffectParameterSchema {

namespace {

// Floating-point noise removed: the value as 12 significant digits.
double twelveDigits(double r) {
    if (!std::isfinite(r) || r == 0) return r;
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", r);
    char* end = nullptr;
    const double read = std::strtod(text, &end);
    return end != text ? read : r;
}

NumericMove move(const char* from, const char* to, double lower, double upper, double fallback, double pivot,
                 double scale) {
    return {from, to, lower, upper, fallback, pivot, scale};
}

NumericMove percentMove(const char* from, const char* to, double lower, double upper, double fallback = 0) {
    return move(from, to, lower, upper, fallback, 0, 100);
}

NumericMove sameUnit(const char* from, const char* to, double lower, double upper, double fallback) {
    return move(from, to, lower, upper, fallback, 0, 1);
}

std::map<std::string, SchemaOneEffect> makeTable() {
    std::map<std::string, SchemaOneEffect> t;
    t["grade.exposure"] = {{sameUnit("ev", "stops", -3, 3, 0)}, {}, {}};
    t["grade.contrast"] = {{move("amount", "contrast", 0.5, 1.5, 1, 1, 100)}, {}, {}};
    t["grade.saturation"] = {{move("amount", "saturation", 0, 2, 1, 1, 100)}, {}, {}};
    t["grade.whiteBalance"] = {{sameUnit("temperature", "temperature", 2000, 11000, 6500), sameUnit("tint", "tint", -100, 100, 0)}, {}, {}};
    t["grade.highlightShadow"] = {{percentMove("highlights", "highlights", -1, 1), percentMove("shadows", "shadows", -1, 1)}, {}, {}};
    t["grade.blackWhitePoint"] = {{percentMove("blacks", "blacks", -1, 1), percentMove("whites", "whites", -1, 1)}, {}, {}};
    t["grade.vibrance"] = {{percentMove("amount", "vibrance", -1, 1)}, {}, {}};
    t["grade.wheels"] = {{percentMove("shadowsTintX", "shadowsX", -1, 1), percentMove("shadowsTintY", "shadowsY", -1, 1),
                          percentMove("shadowsLum", "shadowsBrightness", -0.5, 0.5),
                          percentMove("midsTintX", "midtonesX", -1, 1), percentMove("midsTintY", "midtonesY", -1, 1),
                          move("midsGamma", "midtonesBrightness", 0.5, 2, 1, 1, 100),
                          percentMove("highsTintX", "highlightsX", -1, 1), percentMove("highsTintY", "highlightsY", -1, 1),
                          move("highsGain", "highlightsBrightness", 0.5, 1.5, 1, 1, 100)},
                         {},
                         {}};
    t["grade.lut"] = {{percentMove("intensity", "mix", 0, 1, 1)}, {}, {}};
    t["grade.toneCurves"] = {{}, {{"curve", "shape"}}, {}};
    t["grade.hueCurves"] = {{}, {{"curves", "shape"}}, {}};
    t["texture.clarity"] = {{percentMove("clarity", "localContrast", -1, 1), percentMove("dehaze", "hazeRemoval", -1, 1)}, {}, {}};
    t["texture.sharpen"] = {{percentMove("amount", "strength", 0, 2, 0.4)}, {}, {}};
    t["texture.denoise"] = {{percentMove("amount", "strength", 0, 1)}, {}, {}};
    t["defocus.gaussian"] = {{sameUnit("radius", "blurRadius", 0, 100, 8)}, {}, {}};
    t["defocus.motion"] = {{sameUnit("radius", "streakLength", 0, 100, 0), sameUnit("angle", "streakAngle", -180, 180, 0)}, {}, {}};
    t["finish.grain"] = {{percentMove("amount", "strength", 0, 1), sameUnit("size", "grainSize", 0.5, 4, 1.5)}, {}, {}};
    t["finish.vignette"] = {{move("amount", "strength", -1, 1, 0, 0, -100), percentMove("midpoint", "size", 0, 1, 0.5),
                             percentMove("roundness", "curvature", -1, 1), percentMove("feather", "falloff", 0, 1, 0.5)},
                            {},
                            {}};
    t["finish.glow"] = {{percentMove("intensity", "strength", 0, 1), sameUnit("radius", "haloRadius", 0, 100, 20),
                         percentMove("threshold", "cutoff", 0, 1, 0.6), percentMove("warmth", "halation", 0, 1)},
                        {},
                        {}};
    t["matte.chroma"] = {{move("keyHue", "screenHue", 0, 1, 0.333, 0, 360), percentMove("tolerance", "range", 0, 1),
                          percentMove("softness", "edgeSoftness", 0, 1, 0.1), percentMove("spill", "spillSuppression", 0, 1, 0.5)},
                         {},
                         {"engine"}};
    return t;
}

std::optional<std::string> rewrittenCurveText(const std::string& type, const std::string& text) {
    if (type == "grade.toneCurves") {
        const auto curve = decodeLegacyToneCurve(text);
        return curve ? encodeToneCurve(*curve) : std::nullopt;
    }
    if (type == "grade.hueCurves") {
        const auto qualifier = HueQualifier::decodeSchemaOne(text);
        return qualifier ? qualifier->encodedText() : std::nullopt;
    }
    return text;
}

} // namespace

double NumericMove::convert(double x) const {
    double clamped = x >= lower ? x : lower;
    if (!(clamped < upper)) clamped = upper;
    return twelveDigits((clamped - pivot) * scale);
}

const std::map<std::string, SchemaOneEffect>& schemaOneEffects() {
    static const std::map<std::string, SchemaOneEffect> table = makeTable();
    return table;
}

EffectSetting migrateSetting(const std::optional<EffectSetting>& old, const NumericMove& m) {
    if (!old) {
        EffectSetting fresh;
        fresh.value = m.convert(m.fallback);
        return fresh;
    }
    EffectSetting out = *old;
    out.value = m.convert(old->value.value_or(m.fallback));
    if (!old->track || old->track->empty()) return out;
    bool inRange = true;
    bool convertible = true;
    ScalarSeries converted = *old->track;
    for (std::size_t i = 0; i < converted.keyframes.size(); ++i) {
        const double v = old->track->keyframes[i].value;
        if (!(m.lower <= v && v <= m.upper)) inRange = false;
        const double c = twelveDigits((v - m.pivot) * m.scale);
        converted.keyframes[i].value = c;
        if (!std::isfinite(c)) convertible = false;
        if (i > 0 && converted.keyframes[i - 1].interpolationOut != Interpolation::hold &&
            !std::isfinite(c - converted.keyframes[i - 1].value))
            convertible = false;
    }
    if (convertible) {
        out.track = converted;
        if (!inRange) {
            const double a = m.convert(m.lower), b = m.convert(m.upper);
            out.sampleClamp = EffectSampleClamp{std::min(a, b), std::max(a, b), std::nullopt, std::nullopt};
        }
    } else {
        out.sampleClamp = EffectSampleClamp{m.lower, m.upper, m.pivot, m.scale};
    }
    return out;
}

void migrate(Effect& effect) {
    if (effect.paramSchema > 1) return;
    const auto& table = schemaOneEffects();
    auto entry = table.find(effect.type);
    if (entry == table.end()) return;
    if (effect.type == "grade.wheels")
        for (const auto& [key, setting] : effect.params)
            if (legacyWheelKeyAliases().count(key) > 0) return;
    auto params = effect.params;
    for (const NumericMove& m : entry->second.numbers) {
        std::optional<EffectSetting> old;
        if (auto it = params.find(m.from); it != params.end()) {
            old = it->second;
            params.erase(it);
        }
        params[m.to] = migrateSetting(old, m);
    }
    for (const auto& [from, to] : entry->second.strings) {
        auto it = params.find(from);
        if (it == params.end() || !it->second.string) continue;
        const auto text = rewrittenCurveText(effect.type, *it->second.string);
        if (!text) continue;
        EffectSetting moved;
        moved.value = it->second.value;
        moved.string = *text;
        moved.track = it->second.track;
        params.erase(it);
        params[to] = std::move(moved);
    }
    for (const std::string& key : entry->second.dropped) params.erase(key);
    effect.params = std::move(params);
    effect.paramSchema = 2;
}

const std::map<std::string, std::string>& legacyWheelKeyAliases() {
    static const std::map<std::string, std::string> table{
        {"lift_x", "shadowsTintX"}, {"lift_y", "shadowsTintY"}, {"lift_m", "shadowsLum"},
        {"gamma_x", "midsTintX"},   {"gamma_y", "midsTintY"},   {"gamma_m", "midsGamma"},
        {"gain_x", "highsTintX"},   {"gain_y", "highsTintY"},   {"gain_m", "highsGain"},
    };
    return table;
}

namespace {

const std::map<std::string, std::string>& retiredKinds() {
    static const std::map<std::string, std::string> table{
        {"blur.sharpen", "texture.sharpen"},             {"blur.noiseReduction", "texture.denoise"},
        {"grade.blacksWhites", "grade.blackWhitePoint"}, {"grade.highlightsShadows", "grade.highlightShadow"},
        {"grade.temperature", "grade.whiteBalance"},
    };
    return table;
}

// Families renamed as a whole ("color.exposure" is now "grade.exposure").
const std::map<std::string, std::string>& retiredFamilies() {
    static const std::map<std::string, std::string> table{
        {"color", "grade"}, {"detail", "texture"}, {"stylize", "finish"}, {"key", "matte"}, {"blur", "defocus"},
    };
    return table;
}

} // namespace

void upgradeLegacyClipEffects(Clip& clip) {
    if (!clip.effects) return;
    for (Effect& effect : *clip.effects) {
        if (auto it = retiredKinds().find(effect.type); it != retiredKinds().end()) {
            effect.type = it->second;
        } else if (auto dot = effect.type.find('.'); dot != std::string::npos) {
            if (auto family = retiredFamilies().find(effect.type.substr(0, dot)); family != retiredFamilies().end())
                effect.type = family->second + effect.type.substr(dot);
        }
        if (effect.type == "grade.wheels") {
            std::map<std::string, EffectSetting> renamed;
            for (auto& [name, setting] : effect.params) {
                auto it = legacyWheelKeyAliases().find(name);
                renamed[it == legacyWheelKeyAliases().end() ? name : it->second] = std::move(setting);
            }
            effect.params = std::move(renamed);
        }
        migrate(effect);
    }
}

} // namespace klavora::editor::EffectParameterSchema
