#include "KlavoraEditor/engine/render/EffectRegistry.h"

#include "KlavoraEditor/core/model/KeyframeSampling.h"

namespace klavora::editor::render {

double EffectValues::number(const std::string& key) const {
    auto it = numbers.find(key);
    return it == numbers.end() ? 0.0 : it->second;
}

namespace {

RgbaImage unchanged(RgbaImage picture, const EffectValues&, TileWorkers&) { return picture; }

std::map<std::string, EffectRule> makeRegistry() {
    std::map<std::string, EffectRule> rules;
    rules["finish.motionBlur"] = EffectRule{
        "finish.motionBlur", "Movement Blur", "Blur & Sharpen", {{"shutterAngle", 0, 360, 180}}, false,
        EffectStage::placed, unchanged};
    rules["finish.shadow"] = EffectRule{"finish.shadow",
                                        "Drop Shadow",
                                        "Stylize",
                                        {{"opacity", 0, 100, 50},
                                         {"offsetX", -200, 200, 0},
                                         {"offsetY", -200, 200, 12},
                                         {"blurRadius", 0, 200, 24}},
                                        false,
                                        EffectStage::placed,
                                        unchanged};
    return rules;
}

}  // namespace

const std::map<std::string, EffectRule>& effectRegistry() {
    static const std::map<std::string, EffectRule> registry = makeRegistry();
    return registry;
}

EffectValues effectParameterValues(const Effect& effect, std::int64_t relativeFrame, const EffectRule& rule) {
    EffectValues values;
    for (const EffectKnob& knob : rule.params) {
        double value = knob.defaultValue;
        if (auto it = effect.params.find(knob.key); it != effect.params.end()) {
            const EffectSetting& setting = it->second;
            if (setting.value) value = *setting.value;
            if (setting.track && !setting.track->empty())
                value = sampleKeyframedScalar(relativeFrame, *setting.track, value);
        }
        if (!std::isfinite(value)) value = knob.defaultValue;
        values.numbers[knob.key] = std::clamp(value, knob.lower, knob.upper);
    }
    for (const auto& [key, setting] : effect.params)
        if (setting.string) values.strings[key] = *setting.string;
    return values;
}

}  // namespace klavora::editor::render
