#pragma once
// The clip tools agents build a timeline with: clips_place (overwrite at frames), clips_splice
// (insert and push later clips along), clips_delete (leave gaps) and clips_move. Each checks and
// plans the whole call before it changes the session, applies it as one agent edit and answers
// with the change report.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <functional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentClipCommands {

// Called inside the edit with the ids of the clips the call made, pictures before their sound.
using PlacedClipsHook = std::function<void(const std::vector<std::string>&)>;

ToolReply placeClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                     const PlacedClipsHook& hook = {});
ToolReply spliceClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                      const PlacedClipsHook& hook = {});
ToolReply deleteClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
ToolReply moveClips(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

void addTools(AgentToolTable& table);

}  // namespace AgentClipCommands
}  // namespace klavora::editor
