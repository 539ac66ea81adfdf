#pragma once
// The shots operation of project_manage: shot notes (a name and an intent tied to one media clip)
// and their takes (library media that could stand in the clip's place), listed, read, created,
// edited and deleted by agents. The save after a change and the reply envelope are the caller's.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/engine/session/ShotCatalog.h"

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::editor {

class EditorSession;

namespace AgentShots {

// The operation's input schema as project_manage offers it.
nlohmann::json operationSchema();

// The checks before anything runs (action, keys, unreadable notes); true when the action changes
// the project. Throws ToolRefusal.
bool admit(const EditorSession& session, const ToolArgs& parameters);

// Runs an admitted action as one undo step named after the agent's edit when the project changed
// ("Agent: Apply Edit Recipe <n>"), and answers the reply object. Throws ToolRefusal or the session's
// ShotCatalogIssue; a refusal leaves the project as it was.
nlohmann::json run(EditorSession& session, const ToolArgs& parameters);

// The reply forms, over the catalogue as it is.
nlohmann::json shotSummary(const EditorSession& session, const ShotCatalog::Shot& shot);
nlohmann::json shotReply(const EditorSession& session, const ShotCatalog& catalog, const ShotCatalog::Shot& shot);
nlohmann::json takeReply(const EditorSession& session, const std::string& assetId, const ShotCatalog::Source& source);

}  // namespace AgentShots
}  // namespace klavora::editor
