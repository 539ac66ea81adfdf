#pragma once
// media_organize: the library reshaped in one undoable call: folders made, assets, timelines and
// folders filed into folders, renamed and deleted. Everything is read and checked against the
// library before anything changes.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentLibraryCommands {

ToolReply organizeLibrary(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);
void addTools(AgentToolTable& table);

}  // namespace AgentLibraryCommands
}  // namespace klavora::editor
