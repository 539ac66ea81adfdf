#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "platform/foundation/undo_manager.h"

#include <charconv>
#include <map>

namespace klavora::editor {
namespace {

constexpr const char* kLogCategory = "tools";

// While a tool runs, the feature events the editing code records on its own are held back: the
// router reports the agent's call itself. Counted per session, so overlapping calls nest.
class AgentCallMarker {
public:
    static void begin(EditorSession& session) {
        auto& entry = entries()[&session];
        if (entry.depth++ == 0) entry.saved = std::exchange(session.usageRecorder, nullptr);
    }
    static void end(EditorSession& session) {
        auto it = entries().find(&session);
        if (it == entries().end()) return;
        if (--it->second.depth == 0) {
            if (!session.usageRecorder) session.usageRecorder = std::move(it->second.saved);
            entries().erase(it);
        }
    }

private:
    struct Entry {
        int depth = 0;
        decltype(EditorSession::usageRecorder) saved;
    };
    static std::map<EditorSession*, Entry>& entries() {
        static std::map<EditorSession*, Entry> table;
        return table;
    }
};

std::string secondsText(AgentCommandRouter::Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    return std::string(buffer, result.ptr);
}

}  // namespace

struct AgentCommandRouter::Call {
    std::string toolName;
    ToolWireName tool = ToolWireName::projectControl;
    ToolArgs received;  // as dispatch received them
    std::string client;
    AfterEdit afterEdit;
    Completion done;
    Clock::time_point start;

    EditorSession* session = nullptr;
    std::weak_ptr<EditingSession*> alive;
    bool editing = false;
    std::int64_t revisionBefore = 0;
    TimelineStamp before;
    std::size_t undoStepsBefore = 0;
    std::string undoNameBefore;
    AgentShortIdentifiers::IdentifierList earlierIdentifiers;

    bool sessionAlive() const { return session && !alive.expired(); }
};

TimelineStamp TimelineStamp::of(const EditorSession& session) {
    return {session.timelineRenderRevision, session.activeTimelineId, session.timelines.size()};
}

void AgentProjectShell::saveNow(ProjectDocument& document, std::function<void(std::exception_ptr)> done) {
    const auto url = document.fileURL();
    if (!url) {
        done(std::make_exception_ptr(std::runtime_error("The project has not been saved to a file yet, so it has no "
                                                        "file to save to.")));
        return;
    }
    document.saveToURL(*url, document.fileType(), ProjectDocument::SaveOperation::save, std::move(done));
}

std::shared_ptr<AgentCommandRouter> AgentCommandRouter::inApp(EditorSession& session,
                                                              std::shared_ptr<const AgentToolTable> tools,
                                                              std::shared_ptr<DeliveryQueue> exportQueue,
                                                              AgentUsageRecorder usage) {
    std::shared_ptr<AgentCommandRouter> router(new AgentCommandRouter());
    router->inAppEditor_ = &session;
    router->inAppEditorAlive_ = session.lifetime();
    router->tools_ = std::move(tools);
    router->exportQueue_ = std::move(exportQueue);
    router->usageRecorder_ = std::move(usage);
    return router;
}

std::shared_ptr<AgentCommandRouter> AgentCommandRouter::connection(std::shared_ptr<AgentProjectShell> shell,
                                                                   ProjectDocument* boundProject,
                                                                   std::function<bool()> acceptsCommands,
                                                                   std::shared_ptr<const AgentToolTable> tools,
                                                                   std::shared_ptr<DeliveryQueue> exportQueue,
                                                                   AgentUsageRecorder usage) {
    std::shared_ptr<AgentCommandRouter> router(new AgentCommandRouter());
    router->shell_ = std::move(shell);
    router->boundProject_ = boundProject;
    if (acceptsCommands) router->acceptsCommands_ = std::move(acceptsCommands);
    router->tools_ = std::move(tools);
    router->exportQueue_ = std::move(exportQueue);
    router->usageRecorder_ = std::move(usage);
    return router;
}

// ---- Session and project ----

ProjectDocument* AgentCommandRouter::openBoundProject() const {
    if (!shell_ || boundProject_.isNull()) return nullptr;
    for (auto* document : shell_->openDocuments())
        if (document == boundProject_.data()) return document;
    return nullptr;
}

EditorSession* AgentCommandRouter::currentSession() const {
    if (!shell_) return inAppEditorAlive_.expired() ? nullptr : inAppEditor_;
    auto* document = openBoundProject();
    return document ? dynamic_cast<EditorSession*>(&document->sessionModel()) : nullptr;
}

void AgentCommandRouter::setBoundProject(ProjectDocument* document) {
    if (!shell_) return;
    if (document != boundProject_.data()) agentUndoStack_.clear();
    boundProject_ = document;
    observed_.reset();
}

bool AgentCommandRouter::isShowingBoundProject() const {
    if (!shell_) return true;
    if (!shell_->hasVisibleWindow()) return false;
    auto* document = openBoundProject();
    return document && shell_->showsWindowOf(*document) && shell_->frontmostProject() == document;
}

ProjectDocument* AgentCommandRouter::documentOf(const EditorSession& session) const {
    if (!shell_) return nullptr;
    for (auto* document : shell_->openDocuments())
        if (&document->sessionModel() == &session) return document;
    return nullptr;
}

bool AgentCommandRouter::isCurrentSession(const EditorSession& session) const { return currentSession() == &session; }

ToolReply AgentCommandRouter::replyForError(std::exception_ptr error) {
    return ToolReply::error(messageOfError(error), refusalKindOfError(error).value_or(RefusalKind::other));
}

void AgentCommandRouter::observe(const EditorSession& session) {
    observed_ = TimelineStamp::of(session);
}

// ---- Dispatch ----

void AgentCommandRouter::dispatch(const std::string& toolName, ToolArgs arguments, const std::string& client,
                                  AfterEdit afterEdit, Completion done) {
    auto call = std::make_shared<Call>();
    call->start = Clock::now();
    call->toolName = toolName;
    call->client = client;
    call->afterEdit = std::move(afterEdit);
    call->done = std::move(done);
    if (!arguments.is_object()) arguments = ToolArgs::object();
    call->received = arguments;

    if (!acceptsCommands()) {
        call->done(ToolReply::error("Klavora Editor is shutting down and takes no more commands."));
        return;
    }
    const auto tool = toolFromWireName(toolName);
    if (!tool) {
        recordCall("unknown", client, "unknown_tool", call->start, std::nullopt, "unsupported");
        call->done(ToolReply::error("No tool is named '" + toolName +
                                    "'. The tool list this server advertised names every tool."));
        return;
    }
    call->tool = *tool;
    noteMcpSession(client, toolName);
    if (!tools_ || !tools_->isBuilt(*tool)) {
        recordCall(toolName, client, "error", call->start, std::nullopt, "unsupported");
        call->done(ToolReply::error(toolName + " is not built yet in this editor, so it is not in the tool list. Use "
                                               "the tools this server advertised.",
                                    RefusalKind::unsupported));
        return;
    }
    if (*tool == ToolWireName::projectControl) {
        runProjectControl(call);
        return;
    }

    EditorSession* session = currentSession();
    if (!session) {
        recordCall(toolName, client, "no_editor", call->start, std::nullopt, "no_project");
        call->done(ToolReply::error(
            shell_ ? "No project is open for this session. Call project_control with action='open' to open one, or "
                     "action='list' to see the projects. From the klavora-editor command line, pass --project with "
                     "each call."
                   : "No editor is available."));
        return;
    }
    call->session = session;
    call->alive = session->lifetime();
    call->editing = isMutatingTool(*tool);
    session->beginAgentActivity(std::string(activityLabel(*tool)));

    if (call->editing) {
        if (auto refusal = checkIfRevision(*tool, *session, arguments)) {
            recordCall(toolName, client, "stale_refused", call->start, std::nullopt, "stale_context");
            session->endAgentActivity();
            call->done(ToolReply::error(*refusal));
            return;
        }
        arguments.erase("ifRevision");
    }

    call->revisionBefore = session->projectRevision;
    call->before = TimelineStamp::of(*session);
    if (auto undo = session->undoManager.lock()) {
        call->undoStepsBefore = undo->undoCount();
        call->undoNameBefore = undo->undoActionName();
    }
    if (call->editing) call->earlierIdentifiers = AgentShortIdentifiers::IdentifierList(*session);

    EditorLog::write(EditorLog::Level::info, kLogCategory, "tool begin name=" + toolName);

    ToolArgs prepared;
    try {
        prepared = AgentShortIdentifiers::resolveArgumentIds(arguments, *session);
    } catch (...) {
        toolAnswered(call, std::nullopt, std::current_exception());
        return;
    }

    auto self = shared_from_this();
    auto answered = std::make_shared<bool>(false);
    ToolOutcome outcome = [self, call, answered](std::optional<ToolReply> reply, std::exception_ptr error) {
        if (*answered) return;
        *answered = true;
        if (call->sessionAlive()) AgentCallMarker::end(*call->session);
        self->toolAnswered(call, std::move(reply), error);
    };
    AgentCallMarker::begin(*session);
    try {
        ToolCall toolCall{*tool, *session, std::move(prepared), *this};
        (*tools_->body(*tool))(toolCall, outcome);
    } catch (...) {
        outcome(std::nullopt, std::current_exception());
    }
}

void AgentCommandRouter::runProjectControl(std::shared_ptr<Call> call) {
    auto self = shared_from_this();
    auto answered = std::make_shared<bool>(false);
    ToolOutcome outcome = [self, call, answered](std::optional<ToolReply> reply, std::exception_ptr error) {
        if (*answered) return;
        *answered = true;
        ToolReply result = error ? replyForError(error) : std::move(*reply);
        self->recordCall(call->toolName, call->client, result.isError ? "error" : "ok", call->start, std::nullopt,
                         result.isError ? std::optional<std::string>(std::string(refusalKindWireName(
                                              result.refusal.value_or(RefusalKind::other))))
                                        : std::nullopt);
        auto* session = self->currentSession();
        call->done(result.stampingRevision(session ? session->projectRevision : 0));
    };
    try {
        (*tools_->projectControl())(call->received, *this, outcome);
    } catch (...) {
        outcome(std::nullopt, std::current_exception());
    }
}

void AgentCommandRouter::toolAnswered(std::shared_ptr<Call> call, std::optional<ToolReply> reply,
                                      std::exception_ptr error) {
    if (!call->sessionAlive()) {
        // The project closed while the tool ran: nothing of it is left to stamp or to observe.
        ToolReply result = error ? replyForError(error) : std::move(*reply);
        if (!result.isError) result = ToolReply::error("The project closed before this call finished. Reopen it and "
                                                       "make the call again.",
                                                       RefusalKind::noProject);
        call->done(result);
        return;
    }
    EditorSession& session = *call->session;
    ToolReply result;
    if (error) {
        result = replyForError(error);
    } else {
        result = std::move(*reply);
        noteCallEdit(*call, session, result.isError);
    }

    if (call->editing && !result.isError) {
        auto self = shared_from_this();
        persistAgentEdit(session, std::move(result), call->revisionBefore, call->afterEdit,
                         [self, call](ToolReply saved) {
                             if (call->sessionAlive()) {
                                 if (self->isCurrentSession(*call->session)) self->observe(*call->session);
                             }
                             self->finishCall(call, std::move(saved));
                         });
        return;
    }

    const bool dropped = !call->editing && !(TimelineStamp::of(session) == call->before);
    if (dropped && !result.isError) {
        result = ToolReply::error("The timeline changed while " + call->toolName + " was reading it, so that "
                                  "out-of-date answer was dropped. Run " + call->toolName + " again.",
                                  RefusalKind::staleContext);
    }
    if (dropped) {
        observed_ = call->before;
    } else {
        observe(session);
    }
    finishCall(call, std::move(result));
}

void AgentCommandRouter::noteCallEdit(const Call& call, EditorSession& session, bool isError) {
    if (!isMutatingTool(call.tool) || call.tool == ToolWireName::undo || call.tool == ToolWireName::timelineActivate ||
        isError)
        return;
    // A recorded edit changed the timelines and left an undo step of its own.
    auto undo = session.undoManager.lock();
    if (!undo || TimelineStamp::of(session) == call.before) return;
    if (undo->undoCount() == call.undoStepsBefore && undo->undoActionName() == call.undoNameBefore) return;
    noteEdit(session);
}

void AgentCommandRouter::finishCall(std::shared_ptr<Call> call, ToolReply reply) {
    if (!call->sessionAlive()) {
        call->done(reply);
        return;
    }
    EditorSession& session = *call->session;
    const bool changed = call->editing && !(TimelineStamp::of(session) == call->before);
    const std::string elapsed = secondsText(Clock::now() - call->start);
    if (reply.isError)
        EditorLog::write(EditorLog::Level::error, kLogCategory, "tool error name=" + call->toolName + " duration=" + elapsed);
    else
        EditorLog::write(EditorLog::Level::info, kLogCategory, "tool done name=" + call->toolName + " duration=" + elapsed);

    recordCall(call->toolName, call->client, reply.isError ? "error" : "ok", call->start, changed,
               reply.isError ? std::optional<std::string>(std::string(
                                   refusalKindWireName(reply.refusal.value_or(RefusalKind::other))))
                             : std::nullopt);
    if (!reply.isError) {
        for (auto& [event, properties] : featureEvents(call->tool, call->received)) {
            properties["surface"] = "agent";
            if (usageRecorder_) usageRecorder_(event, properties);
        }
    }
    const std::int64_t revision = call->editing ? session.projectRevision : call->revisionBefore;
    ToolReply shortened = AgentShortIdentifiers::replyWithShortIds(reply, session, &call->earlierIdentifiers);
    ToolReply stamped = shortened.stampingRevision(revision);
    session.endAgentActivity();
    call->done(std::move(stamped));
}

}  // namespace klavora::editor
