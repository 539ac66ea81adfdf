#pragma once
// The place action of a recipe: one library asset put on the working timeline through clips_place
// (overwrite) or clips_splice (insert). Trackless overwrite places get a new track per lane (audio
// or picture), and later trackless places of that lane share it wherever they change none of its
// clips.

#include "KlavoraEditor/agent/catalogue/ToolWireName.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

enum class PlacementLane { visual, audio };
using LaneTracks = std::map<PlacementLane, std::string>;  // lane -> track id, for one recipe run

// The 0-based position of the track an action's "trackId" names (an id, a short id or "@" with an
// earlier action's name); none without "trackId". Throws ToolRefusal.
std::optional<std::int64_t> resolveTrackIndex(const nlohmann::json& action, const EditorSession& working,
                                              const AgentShortIdentifiers::ResultNames& names);

// place_batch and insert_batch entries that send both a source span and a length: the length is
// dropped when the two agree, and refused when they do not. Other tools' parameters pass unchanged.
nlohmann::json agreeEntryLengths(nlohmann::json parameters, ToolWireName tool, const EditorSession& working);

// The ids of the clips the place created, in timeline order. Throws ToolRefusal.
std::vector<std::string> runPlaceAction(const nlohmann::json& action, EditorSession& working, AgentCommandRouter& router,
                                        const AgentShortIdentifiers::ResultNames& names, LaneTracks& lanes);

}  // namespace klavora::editor
