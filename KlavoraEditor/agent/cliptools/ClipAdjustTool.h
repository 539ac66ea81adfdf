#pragma once
// clips_adjust: sets timing, speed, sound and picture properties of clips of the active timeline in
// one undoable call. Planning checks the arguments, then the clips, their kinds, their sources, the
// frame limits and the next clip on the track; a plan that comes back is written in full.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/editplanning/ClipAdjustmentPatches.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

struct ClipAdjustmentPlan {
    std::vector<std::string> explicitClipIds;  // as sent, repeats kept
    std::set<std::string> linkedTimingClipIds;
    ClipTimingPatch timing;
    bool writesTiming = false;
    ClipVisualPatch visual;
    std::vector<std::string> initialNotes;
};

ClipAdjustmentPlan planClipAdjustment(const EditorSession& session, const ToolArgs& arguments);
// Source frames the clip can draw on; none when its source sets no limit.
std::optional<std::int64_t> sourceFrameCount(const Clip& clip, const EditorSession& session);
// Writes the plan; the notes for the reply.
std::vector<std::string> applyClipAdjustment(EditorSession& session, const ClipAdjustmentPlan& plan);

ToolReply clipsAdjust(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
