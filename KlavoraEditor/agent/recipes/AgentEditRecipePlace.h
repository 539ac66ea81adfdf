#pragma once
// The place action of a recipe: one library asset put on the working timeline through clips_place
// (overwrite) or clips_splice (insert). Trackless overwrite places get a new track per lane (audio
// or picture), and later trackless places of that lane share it wherever they change none of its
// clips.

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

enum class PlacementLane { visual, audio };
using LaneTracks = std::map<PlacementLane, std::string>;  // lane -> track id, for one recipe run

// The ids of the clips the place created, in timeline order. Throws ToolRefusal.
std::vector<std::string> runPlaceAction(const nlohmann::json& action, EditorSession& working, AgentCommandRouter& router,
                                        const AgentShortIdentifiers::ResultNames& names, LaneTracks& lanes);

}  // namespace klavora::editor
