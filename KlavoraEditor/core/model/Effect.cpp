#include "KlavoraEditor/core/model/Effect.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <cmath>

namespace klavora::editor {

using namespace jsonfields;

bool EffectSetting::operator==(const EffectSetting& other) const {
    return value == other.value && optionalTextEquals(string, other.string) && track == other.track &&
           sampleClamp == other.sampleClamp;
}

double EffectSetting::sampledValue(std::int64_t frame, double fallback) const {
    const double base = value.value_or(fallback);
    if (!track || track->empty()) return base;
    const double sample = sampleKeyframedScalar(frame, *track, base);
    if (!sampleClamp) return sample;
    double clamped = sample >= sampleClamp->lowerBound ? sample : sampleClamp->lowerBound;
    if (!(clamped < sampleClamp->upperBound)) clamped = sampleClamp->upperBound;
    return (clamped - sampleClamp->pivot.value_or(0)) * sampleClamp->scale.value_or(1);
}

bool Effect::operator==(const Effect& other) const {
    return textEquals(id, other.id) && textEquals(type, other.type) && enabled == other.enabled &&
           params == other.params && paramSchema == other.paramSchema;
}

Effect makeEffect(const std::string& type, const std::map<std::string, double>& values) {
    Effect effect{makeUuidString(), type, true, {}, 2};
    for (const auto& [key, number] : values) effect.params[key].value = number;
    return effect;
}

void to_json(nlohmann::json& out, const EffectSampleClamp& clamp) {
    nlohmann::json result{{"lowerBound", finite(clamp.lowerBound, "sample lowerBound")},
                          {"upperBound", finite(clamp.upperBound, "sample upperBound")}};
    if (clamp.pivot) result["pivot"] = finite(*clamp.pivot, "sample pivot");
    if (clamp.scale) result["scale"] = finite(*clamp.scale, "sample scale");
    out = std::move(result);
}

void from_json(const nlohmann::json& in, EffectSampleClamp& clamp) {
    const Json& obj = object(in);
    EffectSampleClamp c;
    c.lowerBound = required(obj, "lowerBound", asDouble);
    c.upperBound = required(obj, "upperBound", asDouble);
    c.pivot = optional<double>(obj, "pivot", true, asDouble);
    c.scale = optional<double>(obj, "scale", true, asDouble);
    const double pivot = c.pivot.value_or(0);
    const double scale = c.scale.value_or(1);
    const bool sound = std::isfinite(c.lowerBound) && std::isfinite(c.upperBound) && c.lowerBound <= c.upperBound &&
                       std::isfinite(pivot) && std::isfinite(scale) && scale != 0 &&
                       std::isfinite((c.lowerBound - pivot) * scale) && std::isfinite((c.upperBound - pivot) * scale);
    if (!sound) fail("Effect sample bounds must be finite and ordered with a finite unit conversion.");
    clamp = c;
}

void to_json(nlohmann::json& out, const EffectSetting& setting) {
    nlohmann::json result = nlohmann::json::object();
    if (setting.value) result["value"] = finite(*setting.value, "effect parameter value");
    if (setting.string) result["string"] = *setting.string;
    if (setting.track) result["track"] = *setting.track;
    if (setting.sampleClamp) result["sampleClamp"] = *setting.sampleClamp;
    out = std::move(result);
}

void from_json(const nlohmann::json& in, EffectSetting& setting) {
    const Json& obj = object(in);
    setting.value = optional<double>(obj, "value", true, asDouble);
    setting.string = optional<std::string>(obj, "string", true, asString);
    setting.track = optional<ScalarSeries>(obj, "track", true, [](const Json& v) { return v.get<ScalarSeries>(); });
    setting.sampleClamp = optional<EffectSampleClamp>(obj, "sampleClamp", true,
                                                      [](const Json& v) { return v.get<EffectSampleClamp>(); });
}

void to_json(nlohmann::json& out, const Effect& effect) {
    auto params = nlohmann::json::object();
    for (const auto& [name, setting] : effect.params) params[name] = setting;
    out = nlohmann::json{{"id", effect.id}, {"type", effect.type}, {"enabled", effect.enabled}, {"params", std::move(params)}};
    if (effect.paramSchema != 1) out["paramSchema"] = effect.paramSchema;
}

void from_json(const nlohmann::json& in, Effect& effect) {
    const Json& obj = object(in);
    // A missing or unreadable id is never an error: the effect gets a new one.
    const Json* id = find(obj, "id");
    effect.id = id != nullptr && id->is_string() ? id->get<std::string>() : makeUuidString();
    effect.type = required(obj, "type", asString);
    effect.enabled = orDefaultNullable(obj, "enabled", true, asBool);
    effect.params.clear();
    inKey("params", [&] {
        const Json* params = find(obj, "params");
        if (params == nullptr || params->is_null()) return;
        for (const auto& [name, value] : object(*params).items()) {
            inKey(name, [&] { effect.params[name] = value.get<EffectSetting>(); });
        }
    });
    effect.paramSchema = orDefaultNullable<int64_t>(obj, "paramSchema", 1, asInt);
}

} // namespace klavora::editor
