#pragma once
// tracks_edit: reorders tracks within their zone, switches their mute, hide and sync lock, and
// removes tracks with their clips, as one undoable call. The whole request is checked against the
// track order as it arrived before anything changes; every reference becomes a track id then.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

struct TrackReorderIntent {
    std::string trackId;
    std::int64_t destinationIndex = 0;
};

struct TrackFlagIntent {
    std::string trackId;
    std::optional<bool> muted;
    std::optional<bool> hidden;
    std::optional<bool> syncLocked;
};

struct TrackEditRequest {
    std::vector<TrackReorderIntent> reorders;
    std::vector<TrackFlagIntent> flags;
    std::vector<std::string> removals;
    nlohmann::json removedTracks = nlohmann::json::array();  // summaries at arrival
};

struct TrackEditOutcome {
    struct ReorderedTrack {
        std::string trackId;
        std::int64_t originalIndex = 0;
        std::int64_t finalIndex = 0;
    };
    std::vector<ReorderedTrack> reorders;
};

TrackEditRequest parseTrackEditRequest(const ToolArgs& arguments, const EditorSession& session);
TrackEditOutcome applyTrackEdits(EditorSession& session, const TrackEditRequest& request);
// {"trackId","index","label","type"} plus the switches that differ from a new track's.
nlohmann::json trackSummary(std::size_t index, const EditorSession& session);

ToolReply editTracks(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
