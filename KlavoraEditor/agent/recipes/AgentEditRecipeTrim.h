#pragma once
// The trim action of a recipe: shortens the source window of an audio or video clip, and the same
// window of its linked clips that play the same file, to a span in source seconds. It never
// lengthens an edge; other edge changes belong to the adjust action.

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::editor {

class EditorSession;

// A clip id, a short id, or "@" with the name of an earlier action; a name not given yet is refused.
std::string resolveEarlierClip(const std::string& given, const EditorSession& working,
                               const AgentShortIdentifiers::ResultNames& names);

// The id of the trimmed clip. Throws ToolRefusal.
std::string runTrimAction(const nlohmann::json& action, EditorSession& working,
                          const AgentShortIdentifiers::ResultNames& names);

}  // namespace klavora::editor
