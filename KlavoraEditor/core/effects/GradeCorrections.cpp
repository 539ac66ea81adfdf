#include "KlavoraEditor/core/effects/GradeCorrections.h"

#include <algorithm>

namespace klavora::editor {

namespace {

const std::vector<Effect>& effectsOf(const Clip& clip) {
    static const std::vector<Effect> none;
    return clip.effects ? *clip.effects : none;
}

GradeSection section(const char* title, std::set<std::string> types, std::vector<GradeControl> rows) {
    return {title, std::move(types), std::move(rows)};
}

GradeControl row(const char* effect, const char* key) { return {effect, key, std::nullopt, std::nullopt}; }

} // namespace

std::string_view gradeCorrectionRawValue(GradeCorrection c) {
    switch (c) {
    case GradeCorrection::adjustments: return "adjustments";
    case GradeCorrection::curves: return "curves";
    case GradeCorrection::wheels: return "wheels";
    case GradeCorrection::hueCurves: return "hueCurves";
    case GradeCorrection::luts: return "luts";
    }
    return "adjustments";
}

std::optional<GradeCorrection> gradeCorrectionFromRawValue(std::string_view text) {
    for (GradeCorrection c : kAllGradeCorrections)
        if (gradeCorrectionRawValue(c) == text) return c;
    return std::nullopt;
}

std::string_view gradeCorrectionTitle(GradeCorrection c) {
    switch (c) {
    case GradeCorrection::adjustments: return "Color Adjustments";
    case GradeCorrection::curves: return "Color Curves";
    case GradeCorrection::wheels: return "Color Wheels";
    case GradeCorrection::hueCurves: return "Hue/Saturation Curves";
    case GradeCorrection::luts: return "LUTs";
    }
    return "Color Adjustments";
}

const std::vector<std::string>& adjustmentEffectTypes() {
    static const std::vector<std::string> types{"grade.exposure",     "grade.contrast", "grade.highlightShadow",
                                                "grade.blackWhitePoint", "grade.whiteBalance", "grade.vibrance",
                                                "grade.saturation"};
    return types;
}

std::set<std::string> gradeCorrectionEffectTypes(GradeCorrection c) {
    switch (c) {
    case GradeCorrection::adjustments: return {adjustmentEffectTypes().begin(), adjustmentEffectTypes().end()};
    case GradeCorrection::curves: return {"grade.toneCurves"};
    case GradeCorrection::wheels: return {"grade.wheels"};
    case GradeCorrection::hueCurves: return {"grade.hueCurves"};
    case GradeCorrection::luts: return {"grade.lut"};
    }
    return {};
}

const EffectKnob* GradeControl::knob() const {
    const EffectRule* rule = EffectRule::find(effectId);
    return rule == nullptr ? nullptr : rule->knob(paramKey);
}

std::string GradeControl::rowLabel() const {
    if (label) return *label;
    const EffectKnob* k = knob();
    return k == nullptr ? paramKey : k->label;
}

const std::vector<GradeColor>& temperatureGradient() {
    static const std::vector<GradeColor> stops{{0.29, 0.51, 0.86}, {0.62, 0.66, 0.70}, {0.95, 0.66, 0.27}};
    return stops;
}

const std::vector<GradeColor>& tintGradient() {
    static const std::vector<GradeColor> stops{{0.78, 0.35, 0.76}, {0.64, 0.63, 0.64}, {0.36, 0.72, 0.40}};
    return stops;
}

const std::vector<GradeSection>& adjustmentSections() {
    static const std::vector<GradeSection> sections{
        section("Tone", {"grade.exposure", "grade.contrast", "grade.highlightShadow", "grade.blackWhitePoint"},
                {row("grade.exposure", "stops"), row("grade.contrast", "contrast"),
                 row("grade.highlightShadow", "highlights"), row("grade.highlightShadow", "shadows"),
                 row("grade.blackWhitePoint", "blacks"), row("grade.blackWhitePoint", "whites")}),
        section("White Balance", {"grade.whiteBalance"},
                {{"grade.whiteBalance", "temperature", std::nullopt, temperatureGradient()},
                 {"grade.whiteBalance", "tint", std::nullopt, tintGradient()}}),
        section("Presence", {"grade.vibrance", "grade.saturation"},
                {row("grade.vibrance", "vibrance"), row("grade.saturation", "saturation")}),
    };
    return sections;
}

const std::vector<GradeSection>& effectSections() {
    static const std::vector<GradeSection> sections = [] {
        const std::vector<std::pair<const char*, std::vector<const char*>>> table{
            {"texture.clarity", {"localContrast", "hazeRemoval"}},
            {"texture.sharpen", {"strength"}},
            {"texture.denoise", {"strength"}},
            {"defocus.gaussian", {"blurRadius"}},
            {"defocus.motion", {"streakLength", "streakAngle"}},
            {"matte.chroma", {"range", "edgeSoftness", "spillSuppression"}},
            {"finish.grain", {"strength", "grainSize"}},
            {"finish.vignette", {"strength", "size", "curvature", "falloff"}},
            {"finish.glow", {"strength", "haloRadius", "cutoff", "halation"}},
            {"finish.motionBlur", {"shutterAngle"}},
            {"finish.shadow", {"opacity", "blurRadius", "offsetX", "offsetY"}},
        };
        std::vector<GradeSection> out;
        for (const auto& [type, keys] : table) {
            GradeSection s{EffectRule::find(type)->displayName, {type}, {}};
            for (const char* key : keys) s.rows.push_back(row(type, key));
            out.push_back(std::move(s));
        }
        return out;
    }();
    return sections;
}

const Effect* firstEffect(const Clip& clip, const std::string& type) {
    for (const Effect& e : effectsOf(clip))
        if (e.type == type) return &e;
    return nullptr;
}

bool hasEffectOfTypes(const std::set<std::string>& types, const std::vector<Clip>& clips) {
    for (const Clip& clip : clips)
        for (const Effect& e : effectsOf(clip))
            if (types.count(e.type) > 0) return true;
    return false;
}

bool allEffectsEnabled(const std::set<std::string>& types, const std::vector<Clip>& clips) {
    for (const Clip& clip : clips)
        for (const Effect& e : effectsOf(clip))
            if (types.count(e.type) > 0 && !e.enabled) return false;
    return true;
}

int appliedCorrectionCount(const std::vector<Clip>& clips) {
    int count = 0;
    for (GradeCorrection c : kAllGradeCorrections)
        if (hasEffectOfTypes(gradeCorrectionEffectTypes(c), clips)) ++count;
    return count;
}

double controlValue(const Clip& clip, const GradeControl& control, const EffectKnob& knob) {
    const Effect* effect = firstEffect(clip, control.effectId);
    if (effect == nullptr) return knob.defaultValue;
    auto it = effect->params.find(control.paramKey);
    if (it == effect->params.end()) return knob.defaultValue;
    return it->second.sampledValue(0, knob.defaultValue);
}

std::optional<double> commonControlValue(const std::vector<Clip>& clips, const GradeControl& control) {
    const EffectKnob* knob = control.knob();
    if (clips.empty() || knob == nullptr) return std::nullopt;
    const double first = controlValue(clips.front(), control, *knob);
    for (std::size_t i = 1; i < clips.size(); ++i)
        if (controlValue(clips[i], control, *knob) != first) return std::nullopt;
    return first;
}

double wheelValue(const Clip& clip, const std::string& key) {
    const Effect* effect = firstEffect(clip, "grade.wheels");
    if (effect == nullptr) return 0;
    auto it = effect->params.find(key);
    return it == effect->params.end() ? 0 : it->second.sampledValue(0, 0);
}

double commonWheelValue(const std::vector<Clip>& clips, const std::string& key) {
    if (clips.empty()) return 0;
    const double first = wheelValue(clips.front(), key);
    for (std::size_t i = 1; i < clips.size(); ++i)
        if (wheelValue(clips[i], key) != first) return 0;
    return first;
}

double screenHue(const Clip& clip) {
    const Effect* effect = firstEffect(clip, "matte.chroma");
    if (effect == nullptr) return 120;
    auto it = effect->params.find("screenHue");
    return it != effect->params.end() && it->second.value ? *it->second.value : 120;
}

std::optional<double> commonScreenHue(const std::vector<Clip>& clips) {
    if (clips.empty()) return std::nullopt;
    const double first = screenHue(clips.front());
    for (const Clip& clip : clips)
        if (screenHue(clip) != first) return std::nullopt;
    return first;
}

ToneCurve toneCurveOfEffects(const std::vector<Effect>& effects) {
    for (const Effect& e : effects) {
        if (e.type != "grade.toneCurves") continue;
        auto shape = e.params.find("shape");
        if (shape != e.params.end() && shape->second.string)
            if (auto curve = decodeToneCurve(*shape->second.string)) return *curve;
        return {};
    }
    return {};
}

std::optional<std::string> lutPath(const std::vector<Clip>& clips) {
    if (clips.empty()) return std::nullopt;
    const Effect* effect = firstEffect(clips.front(), "grade.lut");
    if (effect == nullptr) return std::nullopt;
    auto path = effect->params.find("path");
    if (path == effect->params.end() || !path->second.string) return std::nullopt;
    return path->second.string;
}

} // namespace klavora::editor
