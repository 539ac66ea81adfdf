#pragma once
// The change report every editing tool answers with: which clips the edit changed, which it
// removed, which tracks it added, which runs of clips merely slid, which caption groups it
// rewrote, with the tool's own fields and notes. A tool takes the footprints before its edit and
// describes after it.

#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentMutationDelta {

inline constexpr std::size_t kClipLimit = 30;

struct ClipFootprint {
    std::string trackId;
    std::int64_t index = 0;  // the track's position
    std::int64_t start = 0;
    std::int64_t duration = 0;
    bool operator==(const ClipFootprint&) const = default;
};

struct Footprints {
    std::map<std::string, ClipFootprint> clips;
    std::vector<std::string> trackIds;
};

struct PureShift {
    std::int64_t from = 0;
    std::int64_t delta = 0;
};

// Where every clip of the active timeline sits, and the track order.
Footprints footprints(const EditorSession& session);

// The tool's reply: the payload with "clips", "clipsNote", "shifted", "captionGroups",
// "droppedClipIds", "addedTracks" and "notes" added where they apply, as compact sorted JSON.
// While the router omits mutation replies, the notes go to its planning notes and the reply is "{}".
ToolReply describe(AgentCommandRouter& router, const EditorSession& session, const Footprints& before,
                   const std::set<std::string>& touchedClipIds, nlohmann::json payload = nlohmann::json::object(),
                   const std::vector<std::string>& notes = {});

// The steps of describe.
void classify(const std::map<std::string, ClipFootprint>& before, const std::map<std::string, ClipFootprint>& after,
              const std::set<std::string>& touched, std::set<std::string>& changed, std::map<std::string, PureShift>& shifts);
nlohmann::json groupShifts(const std::map<std::string, PureShift>& shifts, const std::map<std::string, ClipFootprint>& after,
                           std::set<std::string>& changed);
nlohmann::json collapseCaptionGroups(const EditorSession& session, std::set<std::string>& changed);
nlohmann::json clipEntries(const EditorSession& session, const std::set<std::string>& changed);
bool trackIndicesMoved(const std::vector<std::string>& before, const std::vector<std::string>& after);

}  // namespace AgentMutationDelta
}  // namespace klavora::editor
