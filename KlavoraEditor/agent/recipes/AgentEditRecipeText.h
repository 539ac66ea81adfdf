#pragma once
// The text actions of a recipe: title adds one title through titles_add (its own overlay track
// unless a trackId is given); text_look restyles titles and captions with a look copied from the
// text-looks library, never reading the library itself.

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

// The ids of the clips the title created; the first is the title itself. Throws ToolRefusal.
std::vector<std::string> runTitleAction(const nlohmann::json& action, EditorSession& working, AgentCommandRouter& router,
                                        const AgentShortIdentifiers::ResultNames& names);

// The font warning of the look, if any. Throws ToolRefusal, TextLookError or the look's decoding error.
std::optional<std::string> runTextLookAction(const nlohmann::json& action, EditorSession& working,
                                             const AgentShortIdentifiers::ResultNames& names);

}  // namespace klavora::editor
