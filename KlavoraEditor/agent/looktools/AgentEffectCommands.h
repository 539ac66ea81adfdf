#pragma once
// effects_edit: adds, updates and removes the non-grade effects of video and image clips of the
// active timeline. The whole request is checked before anything changes; the same change then goes
// to every named clip as one undoable agent edit, answered with the change report.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/Clip.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentEffectCommands {

struct EffectEntry {
    std::string type;
    std::optional<std::map<std::string, double>> params;
    std::optional<bool> enabled;
};

// The accepted types, sorted and joined by ", ": every catalogue type not beginning "grade.".
std::string effectTypeList();
// Keys of the first parameter vocabulary translated to the current one for the type.
std::map<std::string, double> migrateSchemaOneParams(std::map<std::string, double> params, const std::string& type);
// The change on one clip: removals first, then each entry in order, the list kept in canonical order.
void applyEffectsEdit(std::vector<Effect>& effects, const std::vector<std::string>& remove,
                      const std::vector<EffectEntry>& entries);

ToolReply effectsEdit(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace AgentEffectCommands
}  // namespace klavora::editor
