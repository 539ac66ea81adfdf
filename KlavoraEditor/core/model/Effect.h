#pragma once
// An effect applied to a clip: its type, whether it is on, and its parameter settings.

#include "KlavoraEditor/core/model/KeyframeSeries.h"
#include "KlavoraEditor/core/model/OpaqueJson.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

struct EffectSetting {
    std::optional<double> value;
    std::optional<std::string> string;
    std::optional<ScalarSeries> track;
    std::optional<OpaqueJson> sampleClamp;

    bool operator==(const EffectSetting& other) const;
};

struct Effect {
    std::string id;
    std::string type;
    bool enabled = true;
    std::map<std::string, EffectSetting> params;
    int64_t paramSchema = 1;

    bool operator==(const Effect& other) const;
};

void to_json(nlohmann::json& out, const EffectSetting& setting);
void from_json(const nlohmann::json& in, EffectSetting& setting);
void to_json(nlohmann::json& out, const Effect& effect);
void from_json(const nlohmann::json& in, Effect& effect);

} // namespace klavora::editor
