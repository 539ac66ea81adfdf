#pragma once
// timeline_extract: takes spans out of the active timeline and closes the gaps as one undoable
// edit, on one track in project frames, or inside one clip in project frames or source seconds.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/FrameRange.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

struct TimelineExtractRequest {
    std::optional<std::string> clipId;
    std::optional<std::int64_t> trackIndex;
    std::vector<std::vector<double>> ranges;
    std::optional<std::string> units;
    std::optional<std::vector<std::int64_t>> ignoreSyncLockedTracks;
};

struct TimelineExtractPlan {
    std::size_t trackIndex = 0;
    std::vector<FrameRange> ranges;  // kept, in request order
    std::int64_t droppedRanges = 0;
    std::set<std::int64_t> exemptTracks;
};

TimelineExtractPlan planTimelineExtract(const TimelineExtractRequest& request, const EditorSession& session);

ToolReply timelineExtract(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
