#include "KlavoraEditor/core/effects/EffectCatalogue.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>

namespace klavora::editor {

namespace {

EffectKnob percent(const char* key, const char* label, double lower, double upper, double defaultValue = 0) {
    return {key, label, lower, upper, defaultValue, "%", 0};
}

EffectRule rule(const char* id, const char* name, const char* category, std::vector<EffectKnob> knobs,
                EffectStage stage = EffectStage::source) {
    EffectRule r;
    r.id = id;
    r.displayName = name;
    r.category = category;
    r.params = std::move(knobs);
    r.stage = stage;
    return r;
}

std::vector<EffectRule> makeRules() {
    std::vector<EffectRule> rules;
    EffectRule exposure = rule("grade.exposure", "Exposure", "Color", {{"stops", "Exposure", -4, 4, 0, "EV", 2}});
    exposure.linearizes = true;
    rules.push_back(exposure);
    rules.push_back(rule("grade.contrast", "Contrast", "Color", {percent("contrast", "Contrast", -100, 100)}));
    rules.push_back(rule("grade.saturation", "Saturation", "Color", {percent("saturation", "Saturation", -100, 100)}));
    rules.push_back(rule("grade.whiteBalance", "Temperature & Tint", "Color",
                         {{"temperature", "Temperature", 1800, 15000, 6500, "K", 0}, {"tint", "Tint", -150, 150, 0, "", 0}}));
    rules.push_back(rule("grade.highlightShadow", "Highlights & Shadows", "Color",
                         {percent("highlights", "Highlights", -100, 100), percent("shadows", "Shadows", -100, 100)}));
    rules.push_back(rule("grade.blackWhitePoint", "Levels", "Color",
                         {percent("blacks", "Blacks", -100, 100), percent("whites", "Whites", -100, 100)}));
    rules.push_back(rule("grade.vibrance", "Vibrance", "Color", {percent("vibrance", "Vibrance", -100, 100)}));
    rules.push_back(rule("grade.wheels", "Color Wheels", "Color",
                         {percent("shadowsX", "Shadows", -100, 100), percent("shadowsY", "Shadows", -100, 100),
                          percent("shadowsBrightness", "Shadows", -50, 50), percent("midtonesX", "Midtones", -100, 100),
                          percent("midtonesY", "Midtones", -100, 100), percent("midtonesBrightness", "Midtones", -50, 100),
                          percent("highlightsX", "Highlights", -100, 100), percent("highlightsY", "Highlights", -100, 100),
                          percent("highlightsBrightness", "Highlights", -50, 50)}));
    EffectRule hue = rule("grade.hueCurves", "Hue Curves", "Color", {});
    hue.persistedStringKeys = {"shape"};
    rules.push_back(hue);
    EffectRule lut = rule("grade.lut", "LUT", "Color", {percent("mix", "Mix", 0, 100, 100)});
    lut.persistedStringKeys = {"path"};
    lut.resourceKey = "path";
    rules.push_back(lut);
    EffectRule curves = rule("grade.toneCurves", "Curves", "Color", {});
    curves.persistedStringKeys = {"shape"};
    rules.push_back(curves);
    rules.push_back(rule("texture.clarity", "Clarity & Haze", "Detail",
                         {percent("localContrast", "Clarity", -100, 100), percent("hazeRemoval", "Dehaze", -100, 100)}));
    rules.push_back(rule("defocus.gaussian", "Gaussian Blur", "Blur & Sharpen", {{"blurRadius", "Radius", 0, 100, 0, "px", 0}}));
    rules.push_back(rule("texture.sharpen", "Sharpen", "Blur & Sharpen", {percent("strength", "Amount", 0, 200)}));
    rules.push_back(rule("texture.denoise", "Noise Reduction", "Blur & Sharpen", {percent("strength", "Amount", 0, 100)}));
    rules.push_back(rule("defocus.motion", "Motion Blur", "Blur & Sharpen",
                         {{"streakLength", "Length", 0, 100, 0, "px", 0}, {"streakAngle", "Angle", -180, 180, 0, "°", 0}}));
    rules.push_back(rule("finish.grain", "Film Grain", "Stylize",
                         {percent("strength", "Amount", 0, 100), {"grainSize", "Size", 0.5, 6, 2, "px", 1}}));
    rules.push_back(rule("finish.vignette", "Vignette", "Stylize",
                         {percent("strength", "Amount", -100, 100), percent("size", "Size", 0, 100, 55),
                          percent("curvature", "Roundness", -100, 100, 50), percent("falloff", "Falloff", 0, 100, 65)}));
    rules.push_back(rule("finish.glow", "Glow", "Stylize",
                         {percent("strength", "Amount", 0, 100), {"haloRadius", "Radius", 0, 100, 24, "px", 0},
                          percent("cutoff", "Threshold", 0, 100, 70), percent("halation", "Halation", 0, 100)}));
    rules.push_back(rule("matte.chroma", "Chroma Key", "Key",
                         {{"screenHue", "Key Hue", 0, 360, 120, "°", 0}, percent("range", "Range", 0, 100),
                          percent("edgeSoftness", "Softness", 0, 100, 15),
                          percent("spillSuppression", "Spill", 0, 100, 60)}));
    rules.push_back(rule("finish.motionBlur", "Movement Blur", "Blur & Sharpen",
                         {{"shutterAngle", "Shutter", 0, 360, 0, "°", 0}}, EffectStage::placed));
    rules.push_back(rule("finish.shadow", "Drop Shadow", "Stylize",
                         {percent("opacity", "Opacity", 0, 100), {"blurRadius", "Blur", 0, 200, 40, "pt", 0},
                          {"offsetX", "Offset X", -200, 200, 0, "pt", 0}, {"offsetY", "Offset Y", -200, 200, 16, "pt", 0}},
                         EffectStage::placed));
    return rules;
}

// Not below the lower end (NaN included), then not above the upper end.
double clampToKnob(double v, const EffectKnob& knob) {
    double out = v >= knob.lower ? v : knob.lower;
    if (!(out < knob.upper)) out = knob.upper;
    return out;
}

} // namespace

const EffectKnob* EffectRule::knob(const std::string& key) const {
    for (const EffectKnob& k : params)
        if (k.key == key) return &k;
    return nullptr;
}

const std::vector<EffectRule>& EffectRule::all() {
    static const std::vector<EffectRule> rules = makeRules();
    return rules;
}

const std::map<std::string, const EffectRule*>& EffectRule::byId() {
    static const std::map<std::string, const EffectRule*> map = [] {
        std::map<std::string, const EffectRule*> out;
        for (const EffectRule& r : all()) out.emplace(r.id, &r);
        return out;
    }();
    return map;
}

const EffectRule* EffectRule::find(const std::string& id) {
    const auto& map = byId();
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
}

double EffectInputs::number(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? 0.0 : it->second;
}

const std::string* EffectInputs::text(const std::string& key) const {
    auto it = strings.find(key);
    return it == strings.end() ? nullptr : &it->second;
}

EffectInputs effectInputs(const EffectRule& rule, const Effect& effect, std::int64_t frame) {
    EffectInputs inputs;
    inputs.frame = frame;
    for (const EffectKnob& knob : rule.params) {
        double value = knob.defaultValue;
        if (auto it = effect.params.find(knob.key); it != effect.params.end())
            value = it->second.sampledValue(frame, knob.defaultValue);
        inputs.values[knob.key] = clampToKnob(value, knob);
    }
    for (const auto& [key, setting] : effect.params)
        if (setting.string) inputs.strings[key] = *setting.string;
    return inputs;
}

bool isAtDefaults(const EffectRule& rule, const Effect& effect) {
    for (const std::string& key : rule.persistedStringKeys)
        if (auto it = effect.params.find(key); it != effect.params.end() && it->second.string) return false;
    for (const EffectKnob& knob : rule.params) {
        auto it = effect.params.find(knob.key);
        if (it == effect.params.end()) continue;
        if (it->second.track && !it->second.track->empty()) return false;
        if (it->second.value && *it->second.value != knob.defaultValue) return false;
    }
    return true;
}

Effect makeDefaultEffect(const EffectRule& rule) {
    Effect effect{makeUuidString(), rule.id, true, {}, 2};
    for (const EffectKnob& knob : rule.params) effect.params[knob.key].value = knob.defaultValue;
    return effect;
}

const std::vector<std::string>& canonicalEffectOrder() {
    static const std::vector<std::string> order{
        "grade.exposure",   "grade.contrast",    "grade.highlightShadow", "grade.blackWhitePoint", "grade.whiteBalance",
        "grade.vibrance",   "grade.saturation",  "grade.wheels",          "grade.toneCurves",      "grade.hueCurves",
        "grade.lut",        "texture.clarity",   "texture.sharpen",       "texture.denoise",       "defocus.gaussian",
        "defocus.motion",   "matte.chroma",      "finish.grain",          "finish.vignette",       "finish.glow",
        "finish.motionBlur", "finish.shadow"};
    return order;
}

std::size_t effectInsertionIndex(const std::vector<Effect>& effects, const std::string& type) {
    const auto& order = canonicalEffectOrder();
    auto position = [&](const std::string& kind) -> std::optional<std::size_t> {
        auto it = std::find(order.begin(), order.end(), kind);
        return it == order.end() ? std::nullopt : std::optional<std::size_t>(std::size_t(it - order.begin()));
    };
    const auto p = position(type);
    if (!p) return effects.size();
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const auto k = position(effects[i].type);
        if (!k || *p < *k) return i;
    }
    return effects.size();
}

} // namespace klavora::editor
