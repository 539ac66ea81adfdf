#pragma once
// The second edit interface of one MCP session: its tool calls (edit_undo, the service tools and
// the recipe tools) checked, routed and answered in the version-2 envelope
// {"apiVersion":2,"status","data","error","context"}, every refusal as a rejected reply with a
// machine code and a recovery hint. Calls reach the editing session through the session's agent
// command router. Main thread.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/v2/AgentEditReceipts.h"
#include "KlavoraEditor/persistence/store/EditRecipePlan.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class EditPreviewStore;
struct MediaReadBackend;

class AgentEditV2 {
public:
    using Completion = std::function<void(ToolReply)>;
    // Decides a save's outcome in place of the router: `done(true)` when the save failed.
    using SaveOverride = std::function<void(EditorSession&, std::function<void(bool failed)>)>;
    // Rendered edit previews (inspect edit_preview, edit_apply previewId) and how their stills are
    // read; without a store edit_preview refuses as not built.
    struct PreviewServices {
        std::shared_ptr<EditPreviewStore> store;
        std::shared_ptr<const MediaReadBackend> media;
    };

    AgentEditV2(std::shared_ptr<AgentCommandRouter> router, std::shared_ptr<AgentEditReceipts> receipts);

    // What a call without an open project is told.
    static const char* const noProjectMessage;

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
    // A first-interface reply in the version-2 envelope; a snapshot joins an object's data.
    ToolReply serviceReply(const ToolReply& reply, const EditorSession* session, std::optional<nlohmann::json> context,
                           bool accepted, bool rejected, std::optional<nlohmann::json> snapshot = std::nullopt) const;

    // An export_status reply with each listed export's source record, when its job has one.
    ToolReply attachSourceRecords(ToolReply reply) const;
    // edit_snapshot after admission: the window and paging arguments checked, the snapshot object
    // as one text block. Throws a ToolRefusal or an AgentRecipeFailure.
    ToolReply editSnapshot(const ToolArgs& arguments, const EditorSession& session) const;
    // The final reply of an applied edit from its receipt: the stored payload with the replay flag,
    // the current revision when it moved, and the save failure when the save failed.
    // A replayed reply notes the receipt's undo label as this connection's edit again.
    ToolReply appliedReply(const AgentEditReceipts::Entry& entry, EditorSession& session, bool replayed) const;
    // edit_apply after admission: receipts and context checked, the recipe run on a working copy,
    // adopted as one undo step and saved; `serialized` is the arguments' sorted-key JSON.
    void editApply(const ToolArgs& arguments, const std::string& serialized, EditorSession& session, Completion done);
    // inspect edit_preview: start, status (with sampled still pairs), cancel or discard a preview.
    ToolReply editPreview(const ToolArgs& parameters, std::optional<nlohmann::json> context);

    SaveOverride saveOverride;
    PreviewServices previews;

    // A service operation served by a handler of its own, added by the tool family that builds it
    // (once, at launch) with the operation's schema, which the service tool then lists; the handler
    // gets the parameters and the context value when one was sent, and may throw a refusal.
    using ServiceOperation = std::function<void(AgentEditV2& v2, const ToolArgs& parameters,
                                                std::optional<nlohmann::json> context, Completion done)>;
    static void addServiceOperation(const std::string& tool, const std::string& operation, nlohmann::json schema,
                                    ServiceOperation handler);
    // The schemas of the operations added to a service tool, in the order they were added.
    static std::vector<nlohmann::json> addedOperationSchemas(const std::string& tool);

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
    void retrySave(std::shared_ptr<AgentEditReceipts::Entry> entry, EditorSession& session, Completion done);
    void commitRecipe(EditRecipePlan plan, std::optional<std::string> previewId, std::optional<std::string> requestId,
                      const std::string& replyRequestId, const std::string& digest, EditorSession& session,
                      std::shared_ptr<void> activity, Completion done);
    void inspectSubject(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);
    void audioOperation(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);
    void backgroundRemoval(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done);

    // A save can outlive this interface (its connection may end while the save is pending): the
    // completions of saves hold this weakly, release their receipts themselves, and once it is gone
    // answer with `endedWhileSaving`.
    std::weak_ptr<const char> guard() const { return lifetime_; }
    static ToolReply endedWhileSaving();

    std::shared_ptr<AgentCommandRouter> router_;
    std::shared_ptr<AgentEditReceipts> receipts_;
    std::shared_ptr<const char> lifetime_ = std::make_shared<const char>();
};

}  // namespace klavora::editor
