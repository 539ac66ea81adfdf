#pragma once
// The second edit interface of one MCP session: its tool calls (edit_undo, the service tools and
// the recipe tools) checked, routed and answered in the version-2 envelope
// {"apiVersion":2,"status","data","error","context"}, every refusal as a rejected reply with a
// machine code and a recovery hint. Calls reach the editing session through the session's agent
// command router. Main thread.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/v2/AgentEditReceipts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class AgentEditV2 {
public:
    using Completion = std::function<void(ToolReply)>;

    AgentEditV2(std::shared_ptr<AgentCommandRouter> router, std::shared_ptr<AgentEditReceipts> receipts);

    // A tools/call of this interface; `done` gets the reply on the main thread.
    void handleToolCall(const std::string& tool, const ToolArgs& arguments, Completion done);

    // {"apiVersion":2,"status":"rejected","error":{"code","message","recovery"[,"actionIndex"]}}, an
    // error with a refusal kind: the given one, else the code's, else other.
    ToolReply rejectedReply(const std::string& code, const std::string& message,
                            std::optional<std::int64_t> actionIndex = std::nullopt,
                            std::optional<RefusalKind> kind = std::nullopt) const;
    // The rejected reply of a thrown error.
    ToolReply rejectedReplyFor(std::exception_ptr error) const;
    // Checks a context value (absent: a null pointer); with `fresh`, also the active timeline and
    // the revision. Throws a ToolRefusal or an AgentRecipeFailure.
    void validateContext(const nlohmann::json* context, const EditorSession& session, bool fresh) const;
    // {"epoch","timelineId" (the active timeline's short handle),"revision"}.
    nlohmann::json contextObject(const EditorSession& session) const;
    // A first-interface reply in the version-2 envelope.
    ToolReply serviceReply(const ToolReply& reply, const EditorSession* session, std::optional<nlohmann::json> context,
                           bool accepted, bool rejected) const;

    // edit_snapshot after admission: the window and paging arguments checked, the snapshot object
    // as one text block. Throws a ToolRefusal or an AgentRecipeFailure.
    ToolReply editSnapshot(const ToolArgs& arguments, const EditorSession& session) const;
    // The final reply of an applied edit from its receipt: the stored payload with the replay flag,
    // the current revision when it moved, and the save failure when the save failed.
    ToolReply appliedReply(const AgentEditReceipts::Entry& entry, const EditorSession& session, bool replayed) const;

    AgentCommandRouter& router() const { return *router_; }
    AgentEditReceipts& receipts() const { return *receipts_; }

private:
    void route(const std::string& tool, const ToolArgs& arguments, Completion done);
    void callService(const std::string& tool, const ToolArgs& arguments, Completion done);
    void catalogued(const std::string& tool, const std::string& operation, ToolArgs parameters,
                    std::optional<nlohmann::json> context, Completion done);
    void projectLifecycle(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);
    void undo(Completion done);
    void performBasicOperation(const std::string& operation, const ToolArgs& parameters,
                               std::optional<nlohmann::json> context, Completion done);
    void inspectSubject(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);
    void audioOperation(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);
    void backgroundRemoval(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);

    std::shared_ptr<AgentCommandRouter> router_;
    std::shared_ptr<AgentEditReceipts> receipts_;
};

}  // namespace klavora::editor
