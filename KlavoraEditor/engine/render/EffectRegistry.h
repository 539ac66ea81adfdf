#pragma once
// The effect rules the renderer knows by identifier: where in drawing a rule acts, its knobs with their
// ranges and defaults, and its picture operation. Built once on first use; read-only afterwards.

#include "KlavoraEditor/core/model/Effect.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace klavora::editor::render {

enum class EffectStage { source, placed };

struct EffectKnob {
    std::string key;
    double lower = 0;
    double upper = 1;
    double defaultValue = 0;
};

struct EffectValues {
    std::map<std::string, double> numbers;
    std::map<std::string, std::string> strings;

    // 0 when the key is absent.
    double number(const std::string& key) const;
};

struct EffectRule {
    std::string id;
    std::string displayName;
    std::string category;
    std::vector<EffectKnob> params;
    bool linearizes = false;
    EffectStage stage = EffectStage::source;
    // The picture after the rule, given its values; placed rules return their input (the renderer draws them).
    std::function<RgbaImage(RgbaImage, const EffectValues&, TileWorkers&)> apply;
};

const std::map<std::string, EffectRule>& effectRegistry();

// Every knob of the rule: the effect's setting (sampled at `relativeFrame` when keyed), else the
// knob's default, clamped to the knob's range; string settings as given.
EffectValues effectParameterValues(const Effect& effect, std::int64_t relativeFrame, const EffectRule& rule);

}  // namespace klavora::editor::render
