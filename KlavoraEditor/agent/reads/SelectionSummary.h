#pragma once
// What the user has selected in the project's window, as agent replies name it: clips, their
// caption groups, a selected gap, the marked range and library items, with whether the user can
// see the window at all. Nothing selected gives nothing.

#include "KlavoraEditor/core/model/Clip.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;
struct Timeline;

// Start frame first, then id; used by every ordered list of clips the agent replies give.
bool clipsByStartThenId(const Clip& a, const Clip& b);

std::optional<nlohmann::json> timelineSelectionSummary(const EditorSession& session, const Timeline& timeline,
                                                       const AgentCommandRouter& router);

}  // namespace klavora::editor
