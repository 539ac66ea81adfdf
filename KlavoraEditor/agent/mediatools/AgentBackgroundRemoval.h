#pragma once
// The background_removal operation of library_manage: "prepare" names the original file an outside
// cutout service should work from and a token that pins that exact source; "apply" checks that the
// imported cutout is a transparent, same-shape, same-timing replacement of it and swaps the clip's
// media for it as one agent edit ("Agent: Remove Background"). The receipts, the save and the reply
// envelope are the second interface's.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/engine/mediaservices/BackgroundRemovalHandoff.h"

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentBackgroundRemoval {

nlohmann::json operationSchema();

// The action ("prepare" or "apply"), its keys checked; throws ToolRefusal.
std::string admit(const ToolArgs& parameters);

// The clip's source as it is now; throws ToolRefusal.
BackgroundRemovalHandoff::Source readSource(const EditorSession& session, const std::string& clipId);

// The prepare reply data.
nlohmann::json prepare(const EditorSession& session, const ToolArgs& parameters);

// Checks the cutout and replaces the clip's media as one agent edit; the replacement's reply.
ToolReply apply(EditorSession& session, AgentCommandRouter& router, const ToolArgs& parameters);

}  // namespace AgentBackgroundRemoval
}  // namespace klavora::editor
