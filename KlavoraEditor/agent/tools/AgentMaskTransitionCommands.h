#pragma once
// clips_mask (a rectangle or ellipse limiting what shows of clips, changed or taken away) and
// transition_place (a picture transition on the cut before clips, or none).

#include "KlavoraEditor/agent/router/AgentToolTable.h"

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentMaskTransitionCommands {

ToolReply maskClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
ToolReply placeTransitions(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
void addTools(AgentToolTable& table);

}  // namespace AgentMaskTransitionCommands
}  // namespace klavora::editor
