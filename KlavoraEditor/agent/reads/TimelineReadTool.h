#pragma once
// The timeline read tools: timeline_read (the active timeline as track and clip rows, windowed,
// with the playhead, the selection and the project's timelines), timeline_create and
// timeline_activate, and the per-timeline listing other tools share.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/reads/rows/CaptionGroupSummary.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace klavora::editor {

class AgentCommandRouter;
class AgentToolTable;
class EditorSession;
struct Timeline;

ToolReply readTimeline(EditorSession& session, const ToolArgs& arguments, const AgentCommandRouter& router);
ToolReply createTimeline(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
ToolReply activateTimeline(EditorSession& session, const ToolArgs& arguments);

// startFrame and endFrame as a half-open window; none when neither is given. Throws its refusals.
FrameWindow timelineReadWindow(const ToolArgs& arguments);
// The timeline's document encoding as a JSON object; none when it cannot be made.
std::optional<nlohmann::json> encodedTimelineDictionary(const Timeline& timeline);
// One row per timeline of the project: name, timelineId, active; with details its length in
// seconds and its library folder path.
nlohmann::json timelinesListing(const EditorSession& session, bool includeDetails);
// Names from the top of the library down to the folder, joined by "/"; none for an unknown folder.
std::optional<std::string> libraryFolderPath(const EditorSession& session, const std::string& folderId);

// Registers timeline_read, timeline_create and timeline_activate.
void addTimelineReadTools(AgentToolTable& table);

}  // namespace klavora::editor
