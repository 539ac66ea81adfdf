#pragma once
// Every tool body of this folder, added to a tool table in one call.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

namespace klavora::editor {

void addAgentTools(AgentToolTable& table);

}  // namespace klavora::editor
