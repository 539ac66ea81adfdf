#pragma once
// Registers the clip and track tools of this folder in the router's tool table.

namespace klavora::editor {

class AgentToolTable;

void addClipTools(AgentToolTable& table);

}  // namespace klavora::editor
