#include "KlavoraEditor/core/model/Effect.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

namespace klavora::editor {

using namespace jsonfields;

bool EffectSetting::operator==(const EffectSetting& other) const {
    return value == other.value && optionalTextEquals(string, other.string) && track == other.track &&
           sampleClamp == other.sampleClamp;
}

bool Effect::operator==(const Effect& other) const {
    return textEquals(id, other.id) && textEquals(type, other.type) && enabled == other.enabled &&
           params == other.params && paramSchema == other.paramSchema;
}

void to_json(nlohmann::json& out, const EffectSetting& setting) {
    nlohmann::json result = nlohmann::json::object();
    if (setting.value) result["value"] = finite(*setting.value, "effect parameter value");
    if (setting.string) result["string"] = *setting.string;
    if (setting.track) result["track"] = *setting.track;
    if (setting.sampleClamp) result["sampleClamp"] = setting.sampleClamp->value();
    out = std::move(result);
}

void from_json(const nlohmann::json& in, EffectSetting& setting) {
    const Json& obj = object(in);
    setting.value = optional<double>(obj, "value", true, asDouble);
    setting.string = optional<std::string>(obj, "string", true, asString);
    setting.track = optional<ScalarSeries>(obj, "track", true, [](const Json& v) { return v.get<ScalarSeries>(); });
    setting.sampleClamp = optional<OpaqueJson>(obj, "sampleClamp", true, [](const Json& v) { return OpaqueJson(v); });
}

void to_json(nlohmann::json& out, const Effect& effect) {
    auto params = nlohmann::json::object();
    for (const auto& [name, setting] : effect.params) params[name] = setting;
    out = nlohmann::json{{"id", effect.id},
                         {"type", effect.type},
                         {"enabled", effect.enabled},
                         {"params", std::move(params)},
                         {"paramSchema", effect.paramSchema}};
}

void from_json(const nlohmann::json& in, Effect& effect) {
    const Json& obj = object(in);
    // A missing or unreadable id is never an error: the effect gets a new one.
    const Json* id = find(obj, "id");
    effect.id = id != nullptr && id->is_string() ? id->get<std::string>() : makeUuidString();
    effect.type = required(obj, "type", asString);
    effect.enabled = orDefault(obj, "enabled", true, asBool);
    effect.params.clear();
    inKey("params", [&] {
        const Json* params = find(obj, "params");
        if (params == nullptr || params->is_null()) return;
        for (const auto& [name, value] : object(*params).items()) {
            inKey(name, [&] { effect.params[name] = value.get<EffectSetting>(); });
        }
    });
    effect.paramSchema = orDefault<int64_t>(obj, "paramSchema", 1, asInt);
}

} // namespace klavora::editor
