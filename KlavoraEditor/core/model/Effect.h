#pragma once
// An effect applied to a clip: its kind, whether it is on, and its parameter settings. What a kind
// means and how it is drawn belongs to the effect catalogue; the record keeps unknown kinds and keys.

#include "KlavoraEditor/core/model/KeyframeSeries.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

// Bounds and a linear unit change applied to samples taken from a setting's keyframes:
// (min(max(sample, lowerBound), upperBound) − pivot) × scale.
struct EffectSampleClamp {
    double lowerBound = 0;
    double upperBound = 0;
    std::optional<double> pivot;
    std::optional<double> scale;

    bool operator==(const EffectSampleClamp&) const = default;
};

struct EffectSetting {
    std::optional<double> value;
    std::optional<std::string> string;
    std::optional<ScalarSeries> track;
    std::optional<EffectSampleClamp> sampleClamp;

    bool operator==(const EffectSetting& other) const;
    // The number at a clip-local frame: the keyframes' sample (bounded and converted by the clamp)
    // when there are keyframes, else `value`, else `fallback`.
    double sampledValue(std::int64_t frame, double fallback) const;
};

struct Effect {
    std::string id;
    std::string type;
    bool enabled = true;
    std::map<std::string, EffectSetting> params;
    int64_t paramSchema = 1;

    bool operator==(const Effect& other) const;
};

// A new effect (fresh id, on, schema 2) whose settings hold the given plain numbers.
Effect makeEffect(const std::string& type, const std::map<std::string, double>& values);

void to_json(nlohmann::json& out, const EffectSampleClamp& clamp);
void from_json(const nlohmann::json& in, EffectSampleClamp& clamp);
void to_json(nlohmann::json& out, const EffectSetting& setting);
void from_json(const nlohmann::json& in, EffectSetting& setting);
void to_json(nlohmann::json& out, const Effect& effect);
void from_json(const nlohmann::json& in, Effect& effect);

} // namespace klavora::editor
