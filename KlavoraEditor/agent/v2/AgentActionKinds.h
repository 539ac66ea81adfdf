#pragma once
// The recipe action kinds of the second edit interface that each stand for one editing tool of the
// first (place_batch -> clips_place, split -> clips_cut, ...), and everything derived from them:
// the second-interface form of a tool's schema, each kind's action schema, the schema of one
// recipe action and the "Action fields by kind" text.

#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

struct MappedActionKind {
    std::string kind;
    ToolWireName tool;
};
// The seventeen kinds in table order.
const std::vector<MappedActionKind>& mappedActionKinds();

// A first-interface tool's input schema as the second interface offers it: its own description
// (adapted), no ifRevision, closed, tool names in this interface's words.
Schema adaptedToolSchema(ToolWireName tool);
Schema actionKindSchema(const std::string& kind, ToolWireName tool);
std::vector<Schema> actionKindSchemas();
// One element of edit_apply's "actions"; its "anyOf" is left for the caller.
Schema actionItemSchema(const std::vector<std::string>& kinds);
// "Every action names its kind and carries its fields beside it, as in {...}[; only ... keeps them inside parameters]."
std::string actionShapeSentence();
// The text that ends edit_apply's description.
std::string actionFieldsText(const std::vector<std::pair<std::string, Schema>>& ownKinds);
// "a", "a and b", "a, b and c".
std::string englishList(const std::vector<std::string>& names);

}  // namespace klavora::editor
