#pragma once
// The upgrade of effects stored under the first parameter vocabulary (other keys, fractions and
// multipliers, hue in turns, the older curve texts) to the current one, keeping what the user saw:
// static values are converted and clamped as before, keyframes converted point by point behind a
// sample clamp, and values that cannot be converted keep their numbers and convert when sampled.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Effect.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::EffectParameterSchema {

struct NumericMove {
    std::string from;
    std::string to;
    double lower = 0;
    double upper = 1;
    double fallback = 0;
    double pivot = 0;
    double scale = 1;

    double convert(double x) const;
};

struct SchemaOneEffect {
    std::vector<NumericMove> numbers;
    std::map<std::string, std::string> strings;
    std::set<std::string> dropped;
};

const std::map<std::string, SchemaOneEffect>& schemaOneEffects();
EffectSetting migrateSetting(const std::optional<EffectSetting>& old, const NumericMove& move);
// Upgrades the effect in place; an effect already current, or of a kind without an entry, stays.
void migrate(Effect& effect);

// The oldest wheel keys and their first-vocabulary names.
const std::map<std::string, std::string>& legacyWheelKeyAliases();
// The document upgrade of a clip's effects: retired kind names replaced, the oldest wheel keys
// renamed, then each effect upgraded.
void upgradeLegacyClipEffects(Clip& clip);

} // namespace klavora::editor::EffectParameterSchema
