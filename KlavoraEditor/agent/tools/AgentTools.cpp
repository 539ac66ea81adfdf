#include "KlavoraEditor/agent/tools/AgentTools.h"

#include "KlavoraEditor/agent/tools/AgentClipCommands.h"
#include "KlavoraEditor/agent/tools/AgentImportCommands.h"
#include "KlavoraEditor/agent/tools/AgentLayoutCommands.h"
#include "KlavoraEditor/agent/tools/AgentLibraryCommands.h"
#include "KlavoraEditor/agent/tools/AgentMaskTransitionCommands.h"
#include "KlavoraEditor/agent/tools/AgentProjectSettingsCommands.h"
#include "KlavoraEditor/agent/tools/AgentTitleCommands.h"

namespace klavora::editor {

void addAgentTools(AgentToolTable& table) {
    AgentClipCommands::addTools(table);
    AgentMaskTransitionCommands::addTools(table);
    AgentLayoutCommands::addTools(table);
    AgentProjectSettingsCommands::addTools(table);
    AgentImportCommands::addTools(table);
    AgentTitleCommands::addTools(table);
    AgentLibraryCommands::addTools(table);
}

}  // namespace klavora::editor
