#include "KlavoraEditor/agent/cliptools/ClipTools.h"

#include "KlavoraEditor/agent/cliptools/ClipAdjustTool.h"
#include "KlavoraEditor/agent/cliptools/ClipAnimationTool.h"
#include "KlavoraEditor/agent/cliptools/ClipCutTool.h"
#include "KlavoraEditor/agent/cliptools/ClipReplaceTool.h"
#include "KlavoraEditor/agent/cliptools/TimelineExtractTool.h"
#include "KlavoraEditor/agent/cliptools/TrackEditTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

namespace klavora::editor {

void addClipTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::tracksEdit,
                         [](ToolCall& call) { return editTracks(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsCut,
                         [](ToolCall& call) { return clipsCut(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::timelineExtract,
                         [](ToolCall& call) { return timelineExtract(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsAdjust,
                         [](ToolCall& call) { return clipsAdjust(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsReplace,
                         [](ToolCall& call) { return clipsReplace(call.session, call.arguments, call.router); });
    table.addSynchronous(ToolWireName::clipsAnimate,
                         [](ToolCall& call) { return clipsAnimate(call.session, call.arguments, call.router); });
}

}  // namespace klavora::editor
