#pragma once
// clips_cut: splits clips of the active timeline at project frames without moving anything, either
// at explicit {clipId, atFrame} cuts or at frames on one track. The whole request is checked before
// anything changes; linked picture and sound are cut together.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;

struct ExplicitCut {
    std::string clipId;
    std::int64_t atFrame = 0;
};

// The distinct cut points in the order given; throws its refusals.
std::vector<EditorSession::BladePoint> planClipCuts(const std::vector<ExplicitCut>& splits, std::optional<std::int64_t> trackIndex,
                                   const std::vector<std::int64_t>& frames, const EditorSession& session);

ToolReply clipsCut(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
