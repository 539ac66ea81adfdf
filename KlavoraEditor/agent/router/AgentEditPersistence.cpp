// Saving agent edits and undoing them: every successful edit is saved at once, and each connection
// can take back only its own newest edit, never the user's.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "platform/foundation/undo_manager.h"

namespace klavora::editor {
namespace {

constexpr std::string_view kAgentPrefix = "Agent: ";

void trimToLimit(std::vector<std::string>& stack) {
    if (stack.size() > AgentCommandRouter::kUndoStackLimit)
        stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(AgentCommandRouter::kUndoStackLimit));
}

// A step that changes nothing but keeps the agent's action name on both the undo and the redo side
// of its group, so the router still recognises the group after an undo and a redo.
void registerMarker(platform::foundation::UndoManager& undo, EditorSession& session, std::string name) {
    std::weak_ptr<platform::foundation::UndoManager> manager = session.undoManager;
    undo.registerUndo(&session, [manager, &session, name, alive = session.lifetime()] {
        auto strong = manager.lock();
        if (!strong || alive.expired()) return;
        registerMarker(*strong, session, name);
        strong->setActionName(name);
    });
}

}  // namespace

std::string AgentCommandRouter::agentActionName(const std::string& label) {
    return label.rfind(kAgentPrefix, 0) == 0 ? label : std::string(kAgentPrefix) + label;
}

void AgentCommandRouter::persistAgentEdit(EditorSession& session, ToolReply reply, std::int64_t revisionBefore,
                                          AfterEdit afterEdit, Completion done) {
    const bool saveDocument = shell_ && !persistenceOverride;
    ProjectDocument* document = nullptr;
    if (saveDocument) {
        document = documentOf(session);
        if (!document) {
            done(ToolReply::error("The project closed before this edit was saved. Reopen it and make the edit again.",
                                  RefusalKind::saveFailed));
            return;
        }
    }
    if (session.projectRevision == revisionBefore) session.bumpProjectRevision();
    if (afterEdit) afterEdit(session);
    if (saveDocument) {
        shell_->saveNow(*document, [reply = std::move(reply), done = std::move(done)](std::exception_ptr error) {
            if (error)
                done(ToolReply::error("The edit was made but not saved: " + messageOfError(error), RefusalKind::saveFailed));
            else
                done(reply);
        });
        return;
    }
    if (!persistenceOverride) {
        done(std::move(reply));
        return;
    }
    persistenceOverride(session, [reply = std::move(reply), done = std::move(done)](ToolReply saved) {
        if (saved.isError) {
            saved.isError = true;
            done(std::move(saved));
        } else {
            done(reply);
        }
    });
}

void AgentCommandRouter::finishAgentEdit(EditorSession& session, const std::vector<Timeline>& timelinesBefore,
                                         std::int64_t revisionBefore, Completion done) {
    if (!(session.timelines == timelinesBefore)) noteEdit(session);
    auto self = shared_from_this();
    persistAgentEdit(session, ToolReply::text("{}"), revisionBefore, nullptr,
                     [self, &session, alive = session.lifetime(), done = std::move(done)](ToolReply reply) {
                         if (!alive.expired() && self->isCurrentSession(session)) self->observe(session);
                         done(std::move(reply));
                     });
}

void AgentCommandRouter::saveBoundProject(EditorSession& session, Completion done) {
    if (!shell_) {
        done(ToolReply::text("{}"));
        return;
    }
    auto* document = documentOf(session);
    if (!document) {
        done(ToolReply::error("The project closed before the edit could be saved."));
        return;
    }
    shell_->saveNow(*document, [done = std::move(done)](std::exception_ptr error) {
        if (error)
            done(ToolReply::error("The edit is applied but could not be saved: " + messageOfError(error)));
        else
            done(ToolReply::text("{}"));
    });
}

void AgentCommandRouter::noteAgentEdit(ToolWireName tool, EditorSession& session, bool isError,
                                       const std::vector<Timeline>& before) {
    if (!isMutatingTool(tool) || tool == ToolWireName::undo || tool == ToolWireName::timelineActivate || isError) return;
    if (!(session.timelines == before)) noteEdit(session);
}

void AgentCommandRouter::noteEdit(EditorSession& session) {
    auto undo = session.undoManager.lock();
    if (!undo) return;
    agentUndoStack_.push_back(undo->undoActionName());
    trimToLimit(agentUndoStack_);
}

void AgentCommandRouter::recordAgentUndoAction(const std::string& name, EditorSession& session) {
    if (!isCurrentSession(session)) return;
    auto undo = session.undoManager.lock();
    if (!undo || undo->undoActionName() != name) return;
    if (std::find(agentUndoStack_.begin(), agentUndoStack_.end(), name) != agentUndoStack_.end()) return;
    agentUndoStack_.push_back(name);
    trimToLimit(agentUndoStack_);
}

void AgentCommandRouter::closeAgentUndoGroup(const std::string& name, EditorSession& session,
                                             platform::foundation::UndoManager& undo) {
    if (auto own = session.undoManager.lock()) registerMarker(*own, session, name);
    undo.setActionName(name);
    undo.endUndoGrouping();
}

void AgentCommandRouter::registerAgentUndoMarker(EditorSession& session, const std::string& name) {
    auto undo = session.undoManager.lock();
    if (!undo) return;
    registerMarker(*undo, session, name);
    undo->setActionName(name);
}

void AgentCommandRouter::restoreTimelines(EditorSession& session, const std::vector<Timeline>& timelines) {
    if (session.timelines == timelines) return;
    session.assignTimelines(timelines);
    session.refreshPlaybackAfterEdit(true);
}

ToolReply AgentCommandRouter::undoLatestAgentEdit(EditorSession& session, const ToolArgs& arguments) {
    rejectUnknownToolArguments(arguments, {}, "undo");
    if (agentUndoStack_.empty())
        throw ToolRefusal("This session has made no edit that undo can take back. The user's own edits are theirs to "
                          "undo.");
    const std::string name = agentUndoStack_.back();
    auto undo = session.undoManager.lock();
    if (!undo || !undo->canUndo()) {
        agentUndoStack_.clear();
        throw ToolRefusal("The undo history is empty.");
    }
    if (undo->undoActionName() != name)
        throw ToolRefusal("The latest change ('" + undo->undoActionName() +
                          "') was not made by the assistant, so undo leaves it alone.");
    if (undo->groupingLevel() < 1)
        undo->undo();
    else
        undo->undoNestedGroup();
    agentUndoStack_.pop_back();
    const std::string shown = name.rfind(kAgentPrefix, 0) == 0 ? name.substr(kAgentPrefix.size()) : name;
    return ToolReply::text("Undid " + shown + ". The timeline is as it was before that edit, and the ids and frames "
                           "that edit returned no longer hold. Re-read timeline_read or transcript_read before the next "
                           "edit.");
}

void AgentCommandRouter::performAgentEdit(EditorSession& session, const std::string& label,
                                          const std::function<void()>& body) {
    const std::vector<Timeline> captured = session.timelines;
    auto undo = session.undoManager.lock();
    if (!undo) {
        try {
            body();
        } catch (...) {
            restoreTimelines(session, captured);
            throw;
        }
        return;
    }
    const std::string name = agentActionName(label);
    undo->beginUndoGrouping();
    registerMarker(*undo, session, name);
    try {
        body();
    } catch (...) {
        undo->endUndoGrouping();
        undo->disableUndoRegistration();
        try {
            if (undo->groupingLevel() < 1)
                undo->undo();
            else
                undo->undoNestedGroup();
        } catch (...) {
            // The timelines are put back below whatever the undo managed.
        }
        restoreTimelines(session, captured);
        undo->enableUndoRegistration();
        throw;
    }
    registerMarker(*undo, session, name);
    undo->setActionName(name);
    undo->endUndoGrouping();
}

}  // namespace klavora::editor
