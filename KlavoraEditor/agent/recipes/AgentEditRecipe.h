#pragma once
// An edit recipe: up to 32 timeline actions checked and run in order on a private copy of the
// editing session, for edit_apply to adopt as one undo step and for edit previews to render. The
// live session is never changed. Delegated kinds (split, extract, adjust, ...) run the agent tool
// they stand for, trim shortens source windows, place puts an asset on a track, title adds a
// title and text_look restyles text; translated_captions is refused as not built yet.

#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/persistence/store/EditRecipePlan.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace klavora::editor {

class AgentToolTable;
class EditorSession;

inline constexpr std::size_t kRecipeActionLimit = 32;

// The result: the working copy's timelines, the names the recipe gave, its warnings and its
// normalised actions. Throws AgentRecipeFailure.
EditRecipePlan runEditRecipe(const std::vector<nlohmann::json>& actions, const EditorSession& live,
                             std::shared_ptr<const AgentToolTable> tools);

// Fills the session's edit-recipe planner with runEditRecipe over these tools.
void installEditRecipePlanner(EditorSession& session, std::shared_ptr<const AgentToolTable> tools);

}  // namespace klavora::editor
