#pragma once
// The project's local revision history for agents (list, compare, save, rename, approve,
// unapprove, final, clear_final, delete, and copy into a separate project) and the export source
// records beside finished exports (inspect against the disk, copy the recorded edit into a separate
// project). Neither touches the working cut. Replies are the second interface's envelope
// {"apiVersion":2,"status","context","data"}. Main thread; the archive, the capture, the
// comparison and the record inspection run away from it.

#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

struct HistoryCall {
    std::shared_ptr<AgentCommandRouter> router;  // resolves the session again before writes
    EditorSession* session = nullptr;            // the router's session when the call began
    ToolArgs parameters;
    nlohmann::json context;                      // the reply context, taken before the action
    std::function<bool()> isSaving;              // an edit of this session is still being saved
};

extern const char* const kRevisionNote;

// Refusals are thrown (at once) or handed to `done`: ToolRefusal, the archive's and the session's
// own errors, and AgentRecipeFailure with "access_refused" or "operation_pending".
void runRevisions(HistoryCall call, ToolOutcome done);
void runSourceRecord(HistoryCall call, ToolOutcome done);

}  // namespace klavora::editor
