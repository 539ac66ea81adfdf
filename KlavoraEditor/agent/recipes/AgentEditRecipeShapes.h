#pragma once
// Near-miss shapes of recipe actions turned into the canonical ones before a recipe is checked: an
// action wrapped in a key named after its kind, the kind under another key, a tool's arguments
// beside the kind instead of inside "parameters", one clip id where a tool takes a list, one move
// where a tool takes a list of moves, a short effect name where the catalogue knows a dotted id,
// effect settings beside an effect instead of inside its params. None refuses; an ambiguous shape
// comes back as sent.

#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace klavora::editor {

// The tool a delegated kind stands for ("split" -> clips_cut); none for other kinds.
std::optional<ToolWireName> delegatedRecipeTool(const std::string& kind);

nlohmann::json inferRecipeActionKind(nlohmann::json action);
nlohmann::json normalizeRecipeActionParameters(nlohmann::json action);
nlohmann::json shapeToolParameters(nlohmann::json parameters, ToolWireName tool);
// The effect id whose last dotted part is `name` (letter case ignored); the name itself when it is an
// id already, or when no single effect matches.
std::string resolveEffectName(const std::string& name);

}  // namespace klavora::editor
