// edit_apply: a recipe checked against its receipt and context, run on a working copy, adopted as
// one undo step, saved, and answered with a compact receipt that an identical retry gets again.

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"
#include "KlavoraEditor/agent/v2/AgentEditSnapshot.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/EditPreviewStore.h"

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kChangeListLimit = 128;

// An argument that is present and not JSON null.
const Json* presentArgument(const ToolArgs& arguments, const char* key) {
    auto it = arguments.find(key);
    return it == arguments.end() || it->is_null() ? nullptr : &*it;
}

bool isRequestId(const std::string& text) {
    return !text.empty() && text.size() <= 128 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '!' && c <= '~'; });
}

// Ends the session's agent activity when the request ends, whichever way it ends.
struct ActivityScope {
    EditorSession& session;
    std::weak_ptr<EditingSession*> alive;
    ~ActivityScope() {
        if (!alive.expired()) session.endAgentActivity();
    }
};

std::vector<std::string> mapped(const std::vector<std::string>& ids, const ShortIdentifierMap& map, std::size_t limit) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ids.size() && i < limit; ++i) out.push_back(shortIdOrFull(ids[i], map));
    return out;
}

std::set<std::string> timelineIdentifiers(const Timeline& timeline, bool withLinks) {
    std::set<std::string> ids;
    for (const auto& track : timeline.tracks) {
        ids.insert(track.id);
        for (const auto& clip : track.clips) {
            ids.insert(clip.id);
            if (withLinks && clip.linkGroupId) ids.insert(*clip.linkGroupId);
        }
    }
    return ids;
}

// The keys the preview reply and the stored payload share.
Json recipeReply(const std::string& status, const std::string& requestId, Json context, const EditChanges& changes,
                 const EditRecipePlan& plan, const ShortIdentifierMap& map, bool& truncated) {
    Json reply = {{"apiVersion", 2}, {"status", status}, {"requestId", requestId}, {"context", std::move(context)},
                  {"counts", changes.counts()}};
    auto [rows, rowsCut] = changedClipRows(plan.timeline, changes.created, changes.updated, map);
    if (!rows.empty()) reply["clips"] = std::move(rows);
    truncated = rowsCut;
    if (plan.warningsTruncated) reply["warningsTruncated"] = true;
    if (changes.formatChanged) reply["formatChanged"] = true;
    return reply;
}

// The usage events a changed recipe stands for: its tool-backed actions as their tools would report
// them, and the motion its titles chose.
void recordRecipeUsage(const std::vector<Json>& actions, const AgentUsageRecorder& recorder) {
    if (!recorder) return;
    for (const auto& action : actions) {
        const std::string kind = action.value("kind", "");
        const auto& kinds = mappedActionKinds();
        auto mappedKind = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.kind == kind; });
        auto parameters = action.find("parameters");
        if (mappedKind != kinds.end() && parameters != action.end() && parameters->is_object()) {
            for (auto& [event, properties] : AgentCommandRouter::featureEvents(mappedKind->tool, *parameters)) {
                properties["surface"] = "agent";
                recorder(event, properties);
            }
        } else if (kind == "title" && action.contains("motion") && action["motion"].is_string()) {
            const std::string motion = action["motion"];
            recorder("text_animation_chosen", {{"preset", motion == "off" ? "none" : motion}, {"surface", "agent"}});
        }
    }
}

}  // namespace

void AgentEditV2::editApply(const ToolArgs& arguments, const std::string& serialized, EditorSession& session,
                            Completion done) {
    rejectUnknownToolArguments(arguments, {"context", "requestId", "actions", "previewOnly", "previewId"}, "edit_apply");
    const Json* context = presentArgument(arguments, "context");
    if (context) validateContext(context, session, false);
    std::optional<std::string> requestId;
    if (const Json* value = presentArgument(arguments, "requestId")) {
        if (!value->is_string() || !isRequestId(value->get<std::string>()))
            throw ToolRefusal("requestId needs 1 to 128 printable ASCII characters without spaces.");
        requestId = value->get<std::string>();
    }
    bool previewOnly = false;
    if (const Json* value = presentArgument(arguments, "previewOnly")) {
        if (!value->is_boolean()) throw ToolRefusal("edit_apply.previewOnly takes true or false.");
        previewOnly = value->get<bool>();
    }
    const std::string digest = Sha256::hex(serialized);

    if (requestId) {
        if (auto entry = receipts_->lookup(session, *requestId)) {
            if (entry->digest != digest)
                throw AgentRecipeFailure("request_conflict", "This requestId already identifies a different recipe. Use a "
                                                             "new requestId for a new edit.");
            if (entry->pending)
                throw AgentRecipeFailure("operation_pending", "This request is still being saved. Retry it shortly.");
            if (entry->saveFailed) return retrySave(entry, session, std::move(done));
            return done(appliedReply(*entry, session, true));
        }
        // With a context, its freshness keeps an evicted edit from applying twice.
        if (!context) {
            if (auto retired = receipts_->retiredDigest(session, *requestId)) {
                if (*retired == digest)
                    throw AgentRecipeFailure("request_expired", "This requestId was already used and its receipt has "
                                                                "expired, so the recipe was not applied again.");
                throw AgentRecipeFailure("request_conflict", "This requestId already identified a different recipe. Use "
                                                             "a new requestId for a new edit.");
            }
        }
    }
    if (context) validateContext(context, session, true);
    if (receipts_->hasPendingSave(session))
        throw AgentRecipeFailure("operation_pending", "The preceding edit is still being saved.");
    const Json* actions = presentArgument(arguments, "actions");
    if (!actions || !actions->is_array() ||
        !std::all_of(actions->begin(), actions->end(), [](const Json& action) { return action.is_object(); }))
        throw ToolRefusal("actions needs an array of action objects.");
    const std::vector<Json> actionList(actions->begin(), actions->end());
    const std::string replyRequestId =
        requestId ? *requestId : "auto-" + AgentShortIdentifiers::shortIdentifier(Uuid::randomString());

    session.beginAgentActivity(previewOnly ? "Checking edit recipe" : "Applying edit recipe");
    auto activity = std::make_shared<ActivityScope>(ActivityScope{session, session.lifetime()});

    std::optional<std::string> previewId;
    EditRecipePlan plan;
    if (presentArgument(arguments, "previewId")) {
        previewId = toolArgumentString("previewId", arguments);
        if (previewOnly) throw ToolRefusal("previewId applies a rendered candidate; omit previewOnly.");
        if (!previews.store) throw ToolRefusal("Edit previews are not built yet in this editor, so previewId names none.");
        // The store checks that the candidate is ready, rendered from these very actions, and that
        // neither the project nor a source file changed since.
        plan = previews.store->planForApply(*previewId, *session.previewSession(), actionList);
    } else {
        if (!session.editRecipePlanner) throw ToolRefusal("Edit recipes are not available in this editor.");
        plan = session.editRecipePlanner(session.activeTimeline(), actionList);
    }

    if (previewOnly) {
        const auto changes = EditChanges::between(session.activeTimeline(), plan.timeline);
        auto extra = timelineIdentifiers(plan.timeline, true);
        bool truncated = false;
        Json reply = recipeReply("preview", replyRequestId, contextObject(session), changes, plan,
                                 snapshotIdentifierMap(session, extra), truncated);
        reply["warnings"] = plan.warnings;
        if (truncated) reply["detailsTruncated"] = true;
        return done(ToolReply::text(compactJson(reply)));
    }
    commitRecipe(std::move(plan), previewId, requestId, replyRequestId, digest, session, activity, std::move(done));
}

void AgentEditV2::commitRecipe(EditRecipePlan plan, std::optional<std::string> previewId,
                               std::optional<std::string> requestId, const std::string& replyRequestId,
                               const std::string& digest, EditorSession& session, std::shared_ptr<void> activity,
                               Completion done) {
    const Timeline before = session.activeTimeline();
    const auto changes = EditChanges::between(before, plan.timeline);
    auto entry = requestId ? receipts_->begin(session, *requestId, digest) : receipts_->beginUnnamed(session);
    auto release = [receipts = receipts_, entry, named = requestId.has_value()] {
        entry->pending = false;
        if (!named) receipts->finishUnnamed(entry);
    };
    const std::vector<Timeline> timelinesBefore = session.timelines;
    const auto revisionBefore = session.projectRevision;
    const bool changed = !(session.timelines == plan.timelines);
    try {
        if (changed) {
            const std::string label = AgentCommandRouter::agentActionName(session.nextAgentEditActionName());
            entry->undoLabel = label;
            session.applyTimelines(plan.timelines, label);
            // The payload's context carries the revision the commit leaves, so the reply needs no
            // currentRevision.
            if (session.projectRevision == revisionBefore) session.bumpProjectRevision();
        }
        if (previewId) previews.store->markApplied(*previewId);

        const auto map = snapshotIdentifierMap(session, timelineIdentifiers(before, false));
        bool truncated = false;
        Json payload = recipeReply(changed ? "applied" : "unchanged", replyRequestId, snapshotContextObject(session, map),
                                   changes, plan, map, truncated);
        if (!plan.warnings.empty()) payload["warnings"] = plan.warnings;
        const std::vector<std::pair<const char*, const std::vector<std::string>*>> lists = {
            {"created", &changes.created},         {"updated", &changes.updated},
            {"removed", &changes.removed},         {"tracksAdded", &changes.tracksAdded},
            {"tracksRemoved", &changes.tracksRemoved}, {"tracksUpdated", &changes.tracksUpdated}};
        Json changeLists = Json::object();
        for (const auto& [name, ids] : lists) {
            changeLists[name] = mapped(*ids, map, kChangeListLimit);
            truncated = truncated || ids->size() > kChangeListLimit;
        }
        payload["changes"] = nonEmptyLists(std::move(changeLists));
        if (!plan.references.empty()) {
            Json results = Json::object();
            for (const auto& [name, id] : plan.references) results[name] = shortIdOrFull(id, map);
            payload["results"] = std::move(results);
        }
        if (truncated) payload["detailsTruncated"] = true;
        entry->payload = std::move(payload);
    } catch (...) {
        release();
        throw;
    }

    if (!changed) {
        release();
        return done(appliedReply(*entry, session, false));
    }
    recordRecipeUsage(plan.actions, router_->usageRecorder());
    router_->finishAgentEdit(
        session, timelinesBefore, revisionBefore,
        [this, guard = guard(), entry, release, &session, alive = session.lifetime(), activity,
         done = std::move(done)](ToolReply saved) {
            auto finish = [this, guard, entry, release, &session, alive, activity, done](bool failed) {
                entry->saveFailed = failed;
                release();
                if (guard.expired()) return done(endedWhileSaving());
                if (!alive.expired()) return done(appliedReply(*entry, session, false));
                done(rejectedReply("save_failed", "The project closed before this edit was saved. Reopen it and make the "
                                                  "edit again."));
            };
            if (!guard.expired() && saveOverride && !alive.expired()) return saveOverride(session, finish);
            finish(saved.isError);
        });
}

void AgentEditV2::retrySave(std::shared_ptr<AgentEditReceipts::Entry> entry, EditorSession& session, Completion done) {
    entry->pending = true;
    auto finish = [this, guard = guard(), entry, &session, alive = session.lifetime(), done = std::move(done)](bool failed) {
        entry->pending = false;
        entry->saveFailed = failed;
        if (guard.expired()) return done(endedWhileSaving());
        if (!alive.expired()) return done(appliedReply(*entry, session, true));
        done(rejectedReply("save_failed", "The project closed before this edit was saved."));
    };
    if (saveOverride) return saveOverride(session, finish);
    router_->saveBoundProject(session, [finish](ToolReply saved) { finish(saved.isError); });
}

}  // namespace klavora::editor
