#pragma once
// The editor's tool layer for agents. Every agent tool call goes through one router's dispatch:
// it finds the tool and the editing session the call works on, guards edits against stale state,
// expands short identifiers, runs the tool, drops answers of reading tools whose timeline changed
// meanwhile, saves edits, logs and reports the call, shortens identifiers in the reply and stamps
// it with the project revision.
//
// One router per agent connection (bound to a project document) or per in-app feature (over one
// editing session). Main thread only; dispatch never throws.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <QPointer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class UndoManager;
}

namespace klavora::editor {

class DeliveryQueue;
class EditorSession;
class EditingSession;
class LibraryAsset;
class ProjectDocument;

// What a connection router needs of the editor application; main thread.
class AgentProjectShell {
public:
    virtual ~AgentProjectShell() = default;
    virtual std::vector<ProjectDocument*> openDocuments() const = 0;
    // The project the user is looking at, if any.
    virtual ProjectDocument* frontmostProject() const = 0;
    virtual bool hasVisibleWindow() const = 0;
    virtual bool showsWindowOf(const ProjectDocument& document) const = 0;
    // Saves the document now; `done` gets the failure, or null, on the main thread.
    virtual void saveNow(ProjectDocument& document, std::function<void(std::exception_ptr)> done);
};

// What the router remembers of a session's timelines between and across calls: every write of the
// timelines raises the render revision, so an unchanged stamp means unchanged timelines, without
// keeping a copy of them. A write that restored equal values still counts as a change.
struct TimelineStamp {
    std::int64_t renderRevision = 0;
    std::string activeTimelineId;
    std::size_t timelineCount = 0;
    bool operator==(const TimelineStamp&) const = default;
    static TimelineStamp of(const EditorSession& session);
};

// Usage events of agent calls ("agent_tool_called", "mcp_session_started", feature events).
using AgentUsageRecorder = std::function<void(const std::string& event, const nlohmann::json& properties)>;

class AgentCommandRouter : public std::enable_shared_from_this<AgentCommandRouter> {
public:
    using Completion = std::function<void(ToolReply)>;
    using AfterEdit = std::function<void(EditorSession&)>;
    using PersistenceOverride = std::function<void(EditorSession&, Completion)>;
    using UsageObserver = std::function<void(const nlohmann::json& properties)>;
    using Clock = std::chrono::steady_clock;

    static constexpr std::size_t kUndoStackLimit = 256;

    // A router over one editing session (held weakly): no project document, always accepting.
    // Usage events go to `usage`; a router without one records none.
    static std::shared_ptr<AgentCommandRouter> inApp(EditorSession& session, std::shared_ptr<const AgentToolTable> tools,
                                                     std::shared_ptr<DeliveryQueue> exportQueue = nullptr,
                                                     AgentUsageRecorder usage = nullptr);
    // A router of one agent connection, bound to a project document (held weakly; may be none).
    static std::shared_ptr<AgentCommandRouter> connection(std::shared_ptr<AgentProjectShell> shell,
                                                          ProjectDocument* boundProject,
                                                          std::function<bool()> acceptsCommands,
                                                          std::shared_ptr<const AgentToolTable> tools,
                                                          std::shared_ptr<DeliveryQueue> exportQueue = nullptr,
                                                          AgentUsageRecorder usage = nullptr);

    // Runs one tool call; `done` gets the reply on the main thread (at once when nothing awaits).
    // The client is "mcp" for agents' calls, anything else for in-app callers.
    void dispatch(const std::string& tool, ToolArgs arguments, const std::string& client, AfterEdit afterEdit,
                  Completion done);

    // ---- Session and project ----
    EditorSession* currentSession() const;
    ProjectDocument* openBoundProject() const;
    void setBoundProject(ProjectDocument* document);
    bool isShowingBoundProject() const;
    bool isConnectionRouter() const { return shell_ != nullptr; }
    bool acceptsCommands() const { return acceptsCommands_(); }
    AgentProjectShell* shell() const { return shell_.get(); }
    const std::shared_ptr<const AgentToolTable>& tools() const { return tools_; }
    const std::shared_ptr<DeliveryQueue>& exportQueue() const { return exportQueue_; }
    // One text block with the error's message, an error, with its refusal kind (other when none).
    static ToolReply replyForError(std::exception_ptr error);

    // ---- Revision guard ----
    // The refusal text for an editing tool's call, or none when it may go ahead.
    std::optional<std::string> checkIfRevision(ToolWireName tool, const EditorSession& session, const ToolArgs& args) const;
    // Throws a stale-context refusal when the revision moved since an analysis began.
    static void staleAnalysisRefusal(const EditorSession& session, std::int64_t startRevision, const std::string& label);

    // ---- Saving and undoing agent edits ----
    void persistAgentEdit(EditorSession& session, ToolReply reply, std::int64_t revisionBefore, AfterEdit afterEdit,
                          Completion done);
    void finishAgentEdit(EditorSession& session, const std::vector<Timeline>& timelinesBefore,
                         std::int64_t revisionBefore, Completion done);
    void saveBoundProject(EditorSession& session, Completion done);
    void noteAgentEdit(ToolWireName tool, EditorSession& session, bool isError, const std::vector<Timeline>& before);
    void recordAgentUndoAction(const std::string& name, EditorSession& session);
    void closeAgentUndoGroup(const std::string& name, EditorSession& session, platform::foundation::UndoManager& undo);
    void registerAgentUndoMarker(EditorSession& session, const std::string& name);
    static void restoreTimelines(EditorSession& session, const std::vector<Timeline>& timelines);
    // The tool "undo": takes back this connection's newest edit while it is the newest change.
    ToolReply undoLatestAgentEdit(EditorSession& session, const ToolArgs& arguments);
    // Runs `body` as one undo group named "Agent: <label>"; a body that throws leaves the project as
    // it was (no undo or redo step either) and the error goes on to the caller.
    void performAgentEdit(EditorSession& session, const std::string& label, const std::function<void()>& body);
    template <class R>
    R performAgentEditReturning(EditorSession& session, const std::string& label, const std::function<R()>& body) {
        std::optional<R> result;
        performAgentEdit(session, label, [&] { result = body(); });
        return std::move(*result);
    }
    // "Agent: " + label unless it already begins so.
    static std::string agentActionName(const std::string& label);
    const std::vector<std::string>& agentUndoStack() const { return agentUndoStack_; }

    // ---- Usage events ----
    // For calls that bypass dispatch (the second interface's service tools).
    void recordToolUsage(const std::string& tool, bool isError, std::optional<RefusalKind> refusal, Clock::time_point start,
                         bool changedTimeline);
    // The same for the recipe tools; only "edit_snapshot" and "edit_apply" are reported.
    void recordEditToolUsage(const std::string& tool, bool isError, std::optional<RefusalKind> refusal,
                             Clock::time_point start, bool changedTimeline);
    // The feature events a successful call of the tool stands for, from the arguments as sent.
    static std::vector<std::pair<std::string, nlohmann::json>> featureEvents(ToolWireName tool, const ToolArgs& arguments);
    static std::vector<std::string> distinctArgumentValues(const std::string& arrayKey, const std::string& elementKey,
                                                           std::size_t limit, const ToolArgs& arguments);
    // 37 ms -> 20, 743 ms -> 500, 1999 ms -> 1000.
    static std::int64_t bucketMilliseconds(double milliseconds);
    // Where this router's usage events go; none records nothing.
    const AgentUsageRecorder& usageRecorder() const { return usageRecorder_; }
    bool mcpSessionActivated() const { return mcpSessionActivated_; }

    // ---- Lookups ----
    // The library asset with exactly this id; refuses naming media_list.
    std::shared_ptr<LibraryAsset> resolveMediaAsset(const std::string& id, const EditorSession& session,
                                                    const std::string& label) const;
    // A library asset, or a stand-in asset of kind sequence for a timeline that may be nested.
    std::shared_ptr<LibraryAsset> resolvePlacementSource(const std::string& id, const EditorSession& session,
                                                         const std::string& label) const;

    // ---- State the tool families share ----
    bool omitsMutationReplies = false;  // edits reply "{}" and collect their notes
    std::vector<std::string> planningNotes;
    PersistenceOverride persistenceOverride;
    UsageObserver usageObserver;
    std::optional<nlohmann::json> lastTranscriptContext;
    // The timelines as this connection last saw them; none before its first call.
    const std::optional<TimelineStamp>& sessionObserved() const { return observed_; }

private:
    struct Call;
    AgentCommandRouter() = default;

    void runProjectControl(std::shared_ptr<Call> call);
    void runTool(std::shared_ptr<Call> call);
    void toolAnswered(std::shared_ptr<Call> call, std::optional<ToolReply> reply, std::exception_ptr error);
    void finishCall(std::shared_ptr<Call> call, ToolReply reply);
    void noteCallEdit(const Call& call, EditorSession& session, bool isError);
    void observe(const EditorSession& session);
    // Records the session's newest undo action name as this connection's edit.
    void noteEdit(EditorSession& session);
    void recordCall(const std::string& tool, const std::string& client, const std::string& outcome, Clock::time_point start,
                    std::optional<bool> changedTimeline, std::optional<std::string> refusal);
    void noteMcpSession(const std::string& client, const std::string& tool);
    ProjectDocument* documentOf(const EditorSession& session) const;
    bool isCurrentSession(const EditorSession& session) const;

    // In-app routers.
    EditorSession* inAppEditor_ = nullptr;
    std::weak_ptr<EditingSession*> inAppEditorAlive_;
    // Connection routers.
    std::shared_ptr<AgentProjectShell> shell_;
    QPointer<ProjectDocument> boundProject_;
    std::function<bool()> acceptsCommands_ = [] { return true; };
    bool mcpSessionActivated_ = false;
    std::shared_ptr<DeliveryQueue> exportQueue_;
    std::shared_ptr<const AgentToolTable> tools_;
    AgentUsageRecorder usageRecorder_;
    std::vector<std::string> agentUndoStack_;
    std::optional<TimelineStamp> observed_;
};

}  // namespace klavora::editor
