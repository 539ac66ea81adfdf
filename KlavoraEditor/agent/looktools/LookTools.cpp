#include "KlavoraEditor/agent/looktools/LookTools.h"

#include "KlavoraEditor/agent/looktools/AgentColorCommands.h"
#include "KlavoraEditor/agent/looktools/AgentEffectCommands.h"
#include "KlavoraEditor/agent/looktools/ColorScopesTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

namespace klavora::editor {

void addLookTools(AgentToolTable& table, const LookToolSettings& settings) {
    table.addSynchronous(ToolWireName::colorGrade, [support = settings.applicationSupport](ToolCall& call) {
        // Only an edit recipe's router collects notes instead of replies, and a recipe never imports
        // files: its LUTs must already be in the library.
        const bool recipe = call.router.omitsMutationReplies;
        return AgentColorCommands::colorGrade(call.session, call.arguments, call.router, support, recipe);
    });
    table.addSynchronous(ToolWireName::effectsEdit, [](ToolCall& call) {
        return AgentEffectCommands::effectsEdit(call.session, call.arguments, call.router);
    });
    addColorScopesTool(table, settings.media);
}

}  // namespace klavora::editor
