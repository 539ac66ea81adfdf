#pragma once
// titles_add: new title clips (text clips) on the active timeline in one undoable step, each with
// its frames, its words, an optional track, typography and box; entries without a track share one
// new video track. text_edit: changes to existing text clips, one undoable step.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <functional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentTitleCommands {

// `created`, when given, receives the ids of the new titles inside the edit.
ToolReply addTitles(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                    const std::function<void(const std::vector<std::string>&)>& created = {});
// text_edit: new words, typography, box or opacity written into existing text clips in one step.
ToolReply editText(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
void addTools(AgentToolTable& table);

}  // namespace AgentTitleCommands
}  // namespace klavora::editor
