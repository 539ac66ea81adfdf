#include "KlavoraEditor/agent/v2/AgentEditV2.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/mediaops/AgentRevisions.h"
#include "KlavoraEditor/agent/mediaops/ClipMediaOperation.h"
#include "KlavoraEditor/agent/mediatools/AgentAudioOperation.h"
#include "KlavoraEditor/agent/mediatools/AgentBackgroundRemoval.h"
#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/shottools/AgentShots.h"
#include "KlavoraEditor/agent/shottools/AgentSubjectTracking.h"
#include "KlavoraEditor/agent/v2/AgentEditSnapshot.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/ProjectListing.h"
#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <map>
#include <set>

namespace klavora::editor {
namespace {

constexpr std::size_t kMessageScalarLimit = 512;
constexpr std::size_t kServiceArgumentLimit = 16 * 1024 * 1024;
constexpr std::size_t kRecipeArgumentLimit = 262144;
constexpr std::int64_t kMarkerPage = 100;
}  // namespace

const char* const AgentEditV2::noProjectMessage =
    "No project is open for this session. Call project_manage with operation project and parameters.action open to "
    "open one, create to start one, or list to see the projects. From the klavora-editor command line, pass --project "
    "with each call.";

namespace {

std::string recoveryOf(const std::string& code) {
    if (code == "stale_context" || code == "context_expired") return "Read edit_snapshot and plan from its context.";
    if (code == "operation_pending") return "Wait for the pending save, then retry the identical request.";
    if (code == "request_conflict") return "Use a new requestId for a different recipe.";
    if (code == "request_expired")
        return "Read edit_snapshot to see whether the edit is already there. Send any new edit with a new requestId.";
    if (code == "no_project")
        return "Open a project with project_manage (operation project, parameters.action open), then send the request "
               "again.";
    return "Correct the indicated request before trying again.";
}

// The operations a service tool serves with a handler of its own rather than a first-interface tool.
struct AddedServiceOperation {
    std::string tool;
    std::string operation;
    nlohmann::json schema;
    AgentEditV2::ServiceOperation handler;
};

std::vector<AddedServiceOperation>& addedServiceOperations() {
    static std::vector<AddedServiceOperation> added;
    return added;
}

const AgentEditV2::ServiceOperation* addedServiceOperation(const std::string& tool, const std::string& operation) {
    for (const auto& entry : addedServiceOperations())
        if (entry.tool == tool && entry.operation == operation) return &entry.handler;
    return nullptr;
}

const std::map<std::string, std::set<std::string>>& dedicatedOperations() {
    static const std::map<std::string, std::set<std::string>> table = {
        {"library_manage", {"background_removal", "text_looks", "prepare_look"}},
        {"speech_apply", {"audio"}},
        {"inspect", {"caption_translation", "text_layout", "edit_preview", "guides", "subject"}},
        {"project_manage", {"markers", "playback", "clip_media", "voiceover", "revisions", "shots", "recording"}},
        {"delivery_manage", {"source_record", "frame_image"}}};
    return table;
}

void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    if (auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

// The first page of the whole timeline with the library, as replies that open a timeline attach it.
nlohmann::json firstSnapshotPage(const EditorSession& session, const AgentCommandRouter& router) {
    SnapshotWindow window;
    window.includeLibrary = true;
    return snapshotObject(session, router, window);
}

nlohmann::json translateReplyNotes(nlohmann::json value) {
    if (!value.is_object()) return value;
    for (const char* key : {"note", "notes", "warnings"}) {
        auto it = value.find(key);
        if (it == value.end()) continue;
        if (it->is_string()) {
            *it = translateToolNames(it->get<std::string>());
        } else if (it->is_array() && std::all_of(it->begin(), it->end(), [](const auto& e) { return e.is_string(); })) {
            for (auto& element : *it) element = translateToolNames(element.get<std::string>());
        }
    }
    return value;
}

// The accepted parameter keys of each basic operation's actions, and whether the action changes the project.
struct BasicAction {
    std::set<std::string> keys;
    bool changes = false;
};

const std::map<std::string, std::map<std::string, BasicAction>>& basicActions() {
    static const std::map<std::string, std::map<std::string, BasicAction>> table = {
        {"markers",
         {{"list", {{"action", "offset"}, false}},
          {"add", {{"action", "name", "frame"}, true}},
          {"update", {{"action", "id", "name", "frame"}, true}},
          {"delete", {{"action", "id"}, true}}}},
        {"playback",
         {{"status", {{"action"}, false}},
          {"play", {{"action"}, false}},
          {"pause", {{"action"}, false}},
          {"seek", {{"action", "frame"}, false}},
          {"loop", {{"action", "enabled"}, false}}}},
        {"clip_media",
         {{"reverse", {{"action", "clipIds", "includeLinkedAudio"}, true}},
          {"freeze", {{"action", "clipId", "frame"}, true}},
          {"smooth", {{"action", "clipIds"}, true}},
          {"unsmooth", {{"action", "clipIds"}, true}},
          {"status", {{"action", "clipId"}, false}},
          {"cancel", {{"action"}, false}}}},
        {"voiceover",
         {{"status", {{"action"}, false}},
          {"start", {{"action", "playAlong"}, false}},
          {"stop", {{"action"}, true}},
          {"cancel", {{"action"}, false}}}}};
    return table;
}

nlohmann::json markerPage(const EditorSession& session, const ToolArgs& parameters) {
    const auto offset = toolArgumentOptionalInt("offset", parameters, "markers.offset").value_or(0);
    if (offset < 0) throw ToolRefusal("offset must be zero or greater.");
    const auto markers = session.sortedMarkers();
    const auto total = static_cast<std::int64_t>(markers.size());
    nlohmann::json page = nlohmann::json::array();
    for (auto i = std::min(offset, total); i < total && i < offset + kMarkerPage; ++i)
        page.push_back({{"id", markers[static_cast<std::size_t>(i)].id},
                        {"frame", markers[static_cast<std::size_t>(i)].frame},
                        {"name", markers[static_cast<std::size_t>(i)].name}});
    nlohmann::json reply = {{"markers", std::move(page)}, {"total", total}};
    if (offset + kMarkerPage < total) reply["nextOffset"] = offset + kMarkerPage;
    return reply;
}

nlohmann::json runMarkers(EditorSession& session, const std::string& action, const ToolArgs& parameters,
                          const std::string& undoName) {
    if (parameters.contains("name") && !parameters["name"].is_string()) throw ToolRefusal("name must be a string.");
    std::optional<std::string> added;
    if (action == "add") {
        const auto frame = toolArgumentOptionalInt("frame", parameters, "markers.frame");
        added = session.editMarker(frame, parameters.value("name", std::string("Marker")), undoName);
    } else if (action == "update") {
        const auto frame = toolArgumentOptionalInt("frame", parameters, "markers.frame");
        if (!frame) throw ToolRefusal("update needs frame.");
        const auto id = toolArgumentString("id", parameters);
        const auto name = toolArgumentString("name", parameters);
        session.updateMarker(id, *frame, name, std::nullopt, undoName);
    } else if (action == "delete") {
        session.removeMarker(toolArgumentString("id", parameters), std::nullopt, undoName);
    }
    auto reply = markerPage(session, parameters);
    if (added) reply["id"] = *added;
    return reply;
}

nlohmann::json runPlayback(EditorSession& session, const std::string& action, const ToolArgs& parameters) {
    if (action == "play") {
        if (!session.hasPlaybackEngine && !session.playbackEngine) throw ToolRefusal("Open the editor window to play its preview.");
        session.setPlaybackState(PlaybackStateChange::play);
    } else if (action == "pause") {
        session.setPlaybackState(PlaybackStateChange::pause);
    } else if (action == "seek") {
        const auto frame = toolArgumentOptionalInt("frame", parameters, "playback.frame");
        if (!frame || *frame < 0 || *frame > session.activePreviewFrameCount())
            throw ToolRefusal("frame must be within the active preview.");
        if (session.activePreviewTab())
            session.setSourcePlayheadFrame(std::min(*frame, session.activePreviewFrameCount()));
        else
            session.seekFromSkimmer(*frame);
    } else if (action == "loop") {
        auto enabled = parameters.find("enabled");
        if (enabled == parameters.end() || !enabled->is_boolean()) throw ToolRefusal("loop needs enabled true or false.");
        session.setLoopPlaybackEnabled(enabled->get<bool>());
    }
    nlohmann::json reply = {
        {"playing", session.isPlaying()},
        {"frame", session.activePreviewTab() ? session.sourcePlayheadFrame() : session.currentFrame()},
        {"loop", session.loopPlaybackEnabled()}};
    if (auto range = session.loopRange()) reply["range"] = {{"startFrame", range->start}, {"endFrame", range->end}};
    return reply;
}

// Runs one basic action; markers and playback answer at once, the media operations when they end.
void runBasicAction(EditorSession& session, const std::string& operation, const std::string& action,
                    const ToolArgs& parameters, const std::string& undoName, MediaOperationDone done) {
    if (operation == "clip_media") return runClipMediaAction(session, action, parameters, undoName, std::move(done));
    if (operation == "voiceover") return runVoiceoverAction(session, action, parameters, undoName, std::move(done));
    if (operation == "shots") return done(AgentShots::run(session, parameters), nullptr);
    done(operation == "markers" ? runMarkers(session, action, parameters, undoName) : runPlayback(session, action, parameters),
         nullptr);
}

// project_manage revisions and delivery_manage source_record: the session, the context, then the history call.
void historyOperation(AgentEditV2& v2, const std::string& operation, const ToolArgs& parameters,
                      std::optional<nlohmann::json> context, AgentEditV2::Completion done) {
    auto* session = v2.router().currentSession();
    if (!session) return done(v2.rejectedReply("no_project", AgentEditV2::noProjectMessage));
    if (context) v2.validateContext(&*context, *session, true);
    HistoryCall call{v2.router().shared_from_this(), session, parameters, v2.contextObject(*session),
                     [&v2, session] { return v2.receipts().hasPendingSave(*session); }};
    ToolOutcome answer = [&v2, done](std::optional<ToolReply> reply, std::exception_ptr error) {
        done(error ? v2.rejectedReplyFor(error) : std::move(*reply));
    };
    if (operation == "revisions") return runRevisions(std::move(call), std::move(answer));
    runSourceRecord(std::move(call), std::move(answer));
}

}  // namespace

AgentEditV2::AgentEditV2(std::shared_ptr<AgentCommandRouter> router, std::shared_ptr<AgentEditReceipts> receipts)
    : router_(std::move(router)), receipts_(std::move(receipts)) {}

// ---- Replies ----

ToolReply AgentEditV2::rejectedReply(const std::string& code, const std::string& message,
                                     std::optional<std::int64_t> actionIndex, std::optional<RefusalKind> kind) const {
    std::string text = translateToolNames(message);
    if (auto* session = router_->currentSession()) {
        text = AgentShortIdentifiers::rewriteIdentifiers({ToolReplyBlock::makeText(text)},
                                                         AgentShortIdentifiers::knownIdentifiers(*session))
                   .front()
                   .text;
    }
    const std::string shown(Utf8::leadingScalars(text, kMessageScalarLimit).first);
    nlohmann::json error = {{"code", code}, {"message", shown}, {"recovery", recoveryOf(code)}};
    if (actionIndex) error["actionIndex"] = *actionIndex;
    const nlohmann::json body = {{"apiVersion", 2}, {"status", "rejected"}, {"error", std::move(error)}};
    return ToolReply::error(compactJson(body), kind ? kind : refusalKindOfCode(code).value_or(RefusalKind::other));
}

ToolReply AgentEditV2::endedWhileSaving() {
    const nlohmann::json body = {
        {"apiVersion", 2},
        {"status", "rejected"},
        {"error",
         {{"code", "connection_closed"},
          {"message", "The connection closed while this edit was saving. The edit stays applied."},
          {"recovery", "Read edit_snapshot on a new connection before the next edit."}}}};
    return ToolReply::error(compactJson(body), RefusalKind::other);
}

ToolReply AgentEditV2::rejectedReplyFor(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const AgentRecipeFailure& failure) {
        return rejectedReply(failure.code(), failure.message(), failure.actionIndex(), failure.kind());
    } catch (const ToolRefusal& refusal) {
        return rejectedReply("invalid_request", refusal.message(), std::nullopt, refusal.kind());
    } catch (...) {
        return rejectedReply("invalid_request", messageOfError(error), std::nullopt, refusalKindOfError(error));
    }
}

nlohmann::json AgentEditV2::contextObject(const EditorSession& session) const {
    return snapshotContextObject(session, snapshotIdentifierMap(session));
}

ToolReply AgentEditV2::serviceReply(const ToolReply& reply, const EditorSession* session,
                                    std::optional<nlohmann::json> context, bool accepted, bool rejected,
                                    std::optional<nlohmann::json> snapshot) const {
    std::vector<ToolReplyBlock> images;
    std::vector<nlohmann::json> values;
    for (const auto& block : reply.content) {
        if (block.kind == ToolReplyBlock::Kind::image) {
            images.push_back(block);
            continue;
        }
        auto parsed = nlohmann::json::parse(block.text, nullptr, false);
        if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array()))
            values.push_back(std::move(parsed));
        else
            values.emplace_back(translateToolNames(block.text));
    }
    nlohmann::json envelope = {{"apiVersion", 2}};
    if (reply.isError) {
        envelope["status"] = rejected ? "rejected" : "failed";
    } else {
        envelope["status"] = accepted ? "accepted" : "completed";
        for (auto& value : values) value = translateReplyNotes(std::move(value));
    }
    envelope["data"] = values.size() == 1 ? values.front() : nlohmann::json(values);
    if (reply.isError) {
        envelope["error"] = rejected ? nlohmann::json{{"code", "rejected"},
                                                      {"message", "Nothing was changed. data explains why; correct the "
                                                                  "request and send it again."},
                                                      {"recovery", "Correct the indicated request before trying again."}}
                                     : nlohmann::json{{"code", "operation_failed"},
                                                      {"message", "Inspect data for the operation's outcome. A write may "
                                                                  "have completed before a save or connection failed; "
                                                                  "inspect before repeating it."}};
    } else {
        if (context)
            envelope["context"] = *context;
        else if (session)
            envelope["context"] = contextObject(*session);
        // The snapshot lists what the note would otherwise send the agent to read.
        if (auto& data = envelope["data"]; snapshot && data.is_object()) {
            data["snapshot"] = *snapshot;
            if (auto note = data.find("note"); note != data.end() && note->is_string()) {
                std::string text = *note;
                replaceFirst(text, "; read them with inspect timeline before editing", "; snapshot lists them");
                replaceFirst(text, "; read this one with inspect timeline", "; snapshot shows this one");
                *note = text;
            }
        }
    }
    ToolReply out;
    out.content = std::move(images);
    out.content.push_back(ToolReplyBlock::makeText(compactJson(envelope)));
    out.isError = reply.isError;
    return out;
}

ToolReply AgentEditV2::attachSourceRecords(ToolReply reply) const {
    if (reply.isError || reply.content.empty() || reply.content.front().kind != ToolReplyBlock::Kind::text) return reply;
    auto body = nlohmann::json::parse(reply.content.front().text, nullptr, false);
    if (!body.is_object() || !body.contains("exports") || !body["exports"].is_array() ||
        !std::all_of(body["exports"].begin(), body["exports"].end(), [](const auto& row) { return row.is_object(); }))
        return reply;
    const auto queue = router_->exportQueue() ? router_->exportQueue() : DeliveryQueue::shared();
    for (auto& row : body["exports"]) {
        auto id = row.find("jobId");
        if (id == row.end() || !id->is_string()) continue;
        const auto canonical = ProjectListing::canonicalUuid(*id);
        if (!canonical) continue;
        auto job = std::find_if(queue->ledger.jobs.begin(), queue->ledger.jobs.end(), [&](const DeliveryJob& candidate) {
            return ProjectListing::canonicalUuid(candidate.id) == canonical;
        });
        if (job == queue->ledger.jobs.end() || !job->sourceRecord) continue;
        nlohmann::json record = {{"status", job->sourceRecord->status}};
        if (job->sourceRecord->path) record["path"] = *job->sourceRecord->path;
        if (job->sourceRecord->message) record["message"] = *job->sourceRecord->message;
        row["sourceRecord"] = std::move(record);
    }
    return ToolReply::text(compactJson(body));
}

// ---- Context ----

void AgentEditV2::validateContext(const nlohmann::json* context, const EditorSession& session, bool fresh) const {
    if (!context || !context->is_object())
        throw ToolRefusal("context is required; use the context returned by edit_snapshot.", RefusalKind::invalidValue);
    rejectUnknownToolArguments(*context, {"epoch", "timelineId", "revision"}, "context");
    if (toolArgumentString("epoch", *context) != session.editorSessionID)
        throw AgentRecipeFailure("context_expired",
                                 "The project was reopened or this is a different project. A fresh snapshot is required.");
    std::string timelineId = toolArgumentString("timelineId", *context);
    if (!timelineId.empty() && timelineId.front() == '@')
        throw ToolRefusal("No earlier action is named '" + timelineId + "'.", RefusalKind::notFound);
    const auto known = AgentShortIdentifiers::knownIdentifiers(session);
    timelineId = AgentShortIdentifiers::resolveIdentifier(timelineId, known, AgentShortIdentifiers::shortIdentifierPairs(known));
    const auto revision = toolArgumentRequiredInt("revision", *context);
    if (revision < 0) throw ToolRefusal("context.revision must be nonnegative.", RefusalKind::invalidValue);
    if (fresh && (timelineId != session.activeTimelineId || revision != session.projectRevision))
        throw AgentRecipeFailure("stale_context", "The active timeline or project revision changed. No edit was applied.");
}

// ---- Snapshot and applied replies ----

ToolReply AgentEditV2::editSnapshot(const ToolArgs& arguments, const EditorSession& session) const {
    rejectUnknownToolArguments(arguments, {"startFrame", "endFrame", "offset", "limit", "includeLibrary", "context"},
                               "edit_snapshot");
    SnapshotWindow window;
    window.offset = toolArgumentInt("offset", arguments).value_or(0);
    window.limit = toolArgumentInt("limit", arguments).value_or(100);
    if (window.offset < 0 || window.limit < 1 || window.limit > 200)
        throw ToolRefusal("offset must be nonnegative and limit must be between 1 and 200.", RefusalKind::invalidValue);
    auto context = arguments.find("context");
    const bool hasContext = context != arguments.end() && !context->is_null();
    if (window.offset != 0 || hasContext) validateContext(hasContext ? &*context : nullptr, session, true);
    window.startFrame = toolArgumentInt("startFrame", arguments).value_or(0);
    window.endFrame = toolArgumentInt("endFrame", arguments).value_or(kSnapshotFrameLimit);
    if (!(0 <= window.startFrame && window.startFrame < window.endFrame && window.endFrame <= kSnapshotFrameLimit))
        throw ToolRefusal("The frame window must satisfy 0 <= startFrame < endFrame <= " + std::to_string(kSnapshotFrameLimit) + ".",
                          RefusalKind::invalidValue);
    if (auto flag = arguments.find("includeLibrary"); flag != arguments.end()) {
        if (!isToolBooleanValue(*flag)) throw ToolRefusal("edit_snapshot.includeLibrary takes true or false.");
        window.includeLibrary = flag->get<bool>();
    }
    return ToolReply::text(compactJson(snapshotObject(session, *router_, window)));
}

ToolReply AgentEditV2::appliedReply(const AgentEditReceipts::Entry& entry, EditorSession& session, bool replayed) const {
    nlohmann::json payload = entry.payload;
    if (replayed) {
        if (entry.undoLabel) router_->recordAgentUndoAction(*entry.undoLabel, session);
        payload["replayed"] = true;
    }
    std::optional<std::int64_t> revision;
    if (auto context = payload.find("context"); context != payload.end() && context->is_object())
        if (auto value = context->find("revision"); value != context->end()) revision = toolWholeNumberValue(*value);
    if (revision != session.projectRevision) payload["currentRevision"] = session.projectRevision;
    if (!entry.saveFailed) return ToolReply::text(compactJson(payload));
    payload["status"] = "applied_unsaved";
    payload["error"] = {{"code", "save_failed"},
                        {"message", entry.replayable
                                        ? "The edit is already applied in memory. Retry this exact request to attempt "
                                          "saving again without reapplying it."
                                        : "The edit is applied in memory, but saving failed. It was sent without a "
                                          "requestId, so sending it again would apply it a second time. The project's "
                                          "next successful save includes it."}};
    return ToolReply::error(compactJson(payload), RefusalKind::saveFailed);
}

// ---- Routing ----

void AgentEditV2::handleToolCall(const std::string& tool, const ToolArgs& arguments, Completion done) {
    const auto start = AgentCommandRouter::Clock::now();
    const auto* sessionBefore = router_->currentSession();
    const auto stampBefore = sessionBefore ? std::optional(TimelineStamp::of(*sessionBefore)) : std::nullopt;
    route(tool, arguments, [this, tool, start, stampBefore, done = std::move(done)](ToolReply reply) {
        if (tool == "edit_snapshot" || tool == "edit_apply") {
            const auto* sessionAfter = router_->currentSession();
            const auto stampAfter = sessionAfter ? std::optional(TimelineStamp::of(*sessionAfter)) : std::nullopt;
            router_->recordEditToolUsage(tool, reply.isError, reply.refusal, start, stampBefore != stampAfter);
        }
        done(std::move(reply));
    });
}

void AgentEditV2::route(const std::string& tool, const ToolArgs& arguments, Completion done) {
    static const std::set<std::string> serviceTools = {"edit_undo",   "project_manage", "library_manage",
                                                       "inspect",     "speech_apply",   "delivery_manage"};
    if (serviceTools.contains(tool)) return callService(tool, arguments, std::move(done));
    if (tool == "project_control" || tool == "undo") return router_->dispatch(tool, arguments, "mcp", nullptr, std::move(done));
    if (tool != "edit_snapshot" && tool != "edit_apply")
        return done(rejectedReply("unsupported_tool", "Use a tool from this endpoint's advertised v2 catalog."));
    if (!router_->currentSession()) return done(rejectedReply("no_project", noProjectMessage));
    if (!router_->acceptsCommands()) return done(rejectedReply("access_refused", "The editor is shutting down."));
    if (!arguments.is_object() || nonFiniteNumberPath(arguments, tool))
        return done(rejectedReply("invalid_request", "Arguments must be JSON with finite numbers."));
    if (compactJson(arguments).size() > kRecipeArgumentLimit)
        return done(rejectedReply("request_too_large", "Split this request into recipes smaller than 256 KiB."));
    try {
        if (tool == "edit_snapshot") return done(editSnapshot(arguments, *router_->currentSession()));
        editApply(arguments, compactJson(arguments), *router_->currentSession(), done);
    } catch (...) {
        done(rejectedReplyFor(std::current_exception()));
    }
}

void AgentEditV2::addServiceOperation(const std::string& tool, const std::string& operation, nlohmann::json schema,
                                      ServiceOperation handler) {
    auto& added = addedServiceOperations();
    added.erase(std::remove_if(added.begin(), added.end(),
                               [&](const auto& entry) { return entry.tool == tool && entry.operation == operation; }),
                added.end());
    added.push_back({tool, operation, std::move(schema), std::move(handler)});
}

std::vector<nlohmann::json> AgentEditV2::addedOperationSchemas(const std::string& tool) {
    std::vector<nlohmann::json> schemas;
    for (const auto& entry : addedServiceOperations())
        if (entry.tool == tool) schemas.push_back(entry.schema);
    return schemas;
}

void AgentEditV2::callService(const std::string& tool, const ToolArgs& arguments, Completion done) {
    try {
        if (!arguments.is_object() || nonFiniteNumberPath(arguments, tool) || compactJson(arguments).size() > kServiceArgumentLimit)
            throw ToolRefusal("Arguments must be finite JSON no larger than 16 MiB.");
        if (tool == "edit_undo") {
            rejectUnknownToolArguments(arguments, {}, "edit_undo");
            return undo(done);
        }
        rejectUnknownToolArguments(arguments, {"operation", "parameters", "context"}, tool);
        const std::string operation = toolArgumentString("operation", arguments);
        auto parameters = arguments.find("parameters");
        if (parameters == arguments.end() || !parameters->is_object() || parameters->contains("ifRevision"))
            throw ToolRefusal("parameters needs an object. Use context for revision guards.");
        std::optional<nlohmann::json> context;
        if (auto it = arguments.find("context"); it != arguments.end() && !it->is_null()) context = *it;

        const auto& dedicated = dedicatedOperations();
        if (const auto* added = addedServiceOperation(tool, operation)) return (*added)(*this, *parameters, std::move(context), done);
        if (auto it = dedicated.find(tool); it != dedicated.end() && it->second.contains(operation)) {
            if ((tool == "project_manage" && (operation == "markers" || operation == "playback" || operation == "shots")))
                return performBasicOperation(operation, *parameters, std::move(context), done);
            if (tool == "project_manage" && (operation == "clip_media" || operation == "voiceover"))
                return performBasicOperation(operation, *parameters, std::move(context), done);
            if (operation == "revisions" || operation == "source_record")
                return historyOperation(*this, operation, *parameters, std::move(context), done);
            if (tool == "inspect" && operation == "edit_preview" && previews.store)
                return done(editPreview(*parameters, std::move(context)));
            if (tool == "inspect" && operation == "subject") return inspectSubject(*parameters, std::move(context), done);
            if (tool == "speech_apply" && operation == "audio") return audioOperation(*parameters, std::move(context), done);
            if (tool == "library_manage" && operation == "background_removal")
                return backgroundRemoval(*parameters, std::move(context), done);
            throw AgentRecipeFailure("unsupported_action", tool + " " + operation + " is not built yet in this editor. "
                                                                                  "Use the operations this endpoint "
                                                                                  "advertised.");
        }
        catalogued(tool, operation, *parameters, std::move(context), done);
    } catch (...) {
        done(rejectedReplyFor(std::current_exception()));
    }
}

void AgentEditV2::catalogued(const std::string& tool, const std::string& operation, ToolArgs parameters,
                             std::optional<nlohmann::json> context, Completion done) {
    const auto kind = serviceOperationKind(tool, operation);
    if (!kind) throw ToolRefusal("This operation is not in " + tool + "'s schema.");
    if (*kind == ToolWireName::projectControl) return projectLifecycle(parameters, std::move(context), done);
    if (parameters.contains("previewOnly")) {
        if (!(parameters["previewOnly"].is_boolean() && !parameters["previewOnly"].get<bool>()))
            throw ToolRefusal(tool + " " + operation +
                              " applies immediately and has no preview; previewOnly belongs to edit_apply recipes.");
        parameters.erase("previewOnly");
    }
    if (*kind == ToolWireName::timelineRead) parameters.erase("clipIds");
    if (*kind == ToolWireName::captionsGenerate && parameters.value("style", "") == "plain" &&
        parameters.value("punctuation", "") == "keep")
        parameters.erase("punctuation");
    if (*kind == ToolWireName::transcriptCut) {
        if (!parameters.contains("words") && parameters.contains("wordIndices")) parameters["words"] = parameters["wordIndices"];
        parameters.erase("wordIndices");
        parameters.erase("clipId");
    }
    if (*kind == ToolWireName::timelineView && !parameters.contains("startFrame") && parameters.contains("frame")) {
        parameters["startFrame"] = parameters["frame"];
        parameters.erase("frame");
    }
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    if (context) validateContext(&*context, *session, true);
    const bool editing = isMutatingTool(*kind);
    if ((editing || *kind == ToolWireName::exportStart) && receipts_->hasPendingSave(*session))
        throw AgentRecipeFailure("operation_pending", "The preceding recipe is still saving.");
    if (editing) parameters["ifRevision"] = session->projectRevision;
    auto preContext = contextObject(*session);
    const auto revisionBefore = session->projectRevision;
    auto box = std::make_shared<std::optional<nlohmann::json>>();
    auto snapshotBox = std::make_shared<std::optional<nlohmann::json>>();
    const bool opensTimeline = *kind == ToolWireName::timelineCreate || *kind == ToolWireName::timelineActivate;
    router_->dispatch(std::string(wireName(*kind)), std::move(parameters), "mcp",
                      [this, box, snapshotBox, opensTimeline](EditorSession& edited) {
                          if (!opensTimeline) {
                              *box = contextObject(edited);
                              return;
                          }
                          *snapshotBox = firstSnapshotPage(edited, *router_);
                          *box = (**snapshotBox)["context"];
                      },
                      [this, box, snapshotBox, editing, kind, preContext, revisionBefore, session,
                       alive = session->lifetime(), done = std::move(done)](ToolReply reply) {
                          const bool sessionAlive = !alive.expired();
                          const bool rejected = !*box && (!sessionAlive || session->projectRevision == revisionBefore);
                          if (*kind == ToolWireName::exportStatus) reply = attachSourceRecords(std::move(reply));
                          done(serviceReply(reply, nullptr, editing ? *box : std::optional(preContext),
                                            *kind == ToolWireName::exportStart, rejected, *snapshotBox));
                      });
}

void AgentEditV2::projectLifecycle(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done) {
    if (context) throw ToolRefusal("Project lifecycle operations do not accept a timeline context.");
    auto* before = router_->currentSession();
    auto given = parameters.find("action");
    const std::string action = given != parameters.end() && given->is_string() ? given->get<std::string>() : "";
    if (action != "list" && before && receipts_->hasPendingSave(*before))
        throw AgentRecipeFailure("operation_pending", "Finish saving the current recipe before switching projects.");
    const auto revisionBefore = before ? before->projectRevision : 0;
    router_->dispatch("project_control", parameters, "mcp", nullptr,
                      [this, before, revisionBefore, action, done = std::move(done)](ToolReply reply) {
                          auto* after = router_->currentSession();
                          const bool rejected = (after == before && (!after || after->projectRevision == revisionBefore));
                          // An opened or created project comes with its first page, so the agent can edit at once.
                          if (!reply.isError && after && (action == "open" || action == "create")) {
                              auto snapshot = firstSnapshotPage(*after, *router_);
                              auto context = snapshot["context"];
                              return done(serviceReply(reply, after, std::move(context), false, rejected, std::move(snapshot)));
                          }
                          done(serviceReply(reply, after, std::nullopt, false, rejected));
                      });
}

void AgentEditV2::undo(Completion done) {
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    if (receipts_->hasPendingSave(*session))
        throw AgentRecipeFailure("operation_pending", "The recipe is still saving.");
    const auto revisionBefore = session->projectRevision;
    auto box = std::make_shared<std::optional<nlohmann::json>>();
    router_->dispatch("undo", nlohmann::json::object(), "mcp", [this, box](EditorSession& edited) { *box = contextObject(edited); },
                      [this, box, session, revisionBefore, alive = session->lifetime(), done = std::move(done)](ToolReply reply) {
                          const bool rejected = !*box && (alive.expired() || session->projectRevision == revisionBefore);
                          done(serviceReply(reply, nullptr, *box, false, rejected));
                      });
}

// ---- Basic operations ----

void AgentEditV2::performBasicOperation(const std::string& operation, const ToolArgs& parameters,
                                        std::optional<nlohmann::json> context, Completion done) {
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    std::shared_ptr<AgentEditReceipts::Entry> pending;
    try {
        if (context) validateContext(&*context, *session, true);
        const bool shots = operation == "shots";
        const std::string action = toolArgumentString("action", parameters);
        bool changes = false;
        if (shots) {
            changes = AgentShots::admit(*session, parameters);
        } else {
            const auto& actions = basicActions().at(operation);
            auto found = actions.find(action);
            if (found == actions.end()) throw ToolRefusal("Choose an action from the operation's schema.");
            rejectUnknownToolArguments(parameters, found->second.keys, operation);
            changes = found->second.changes;
        }
        if (action != "list" && action != "status" && (!shots || changes)) {
            if (!router_->acceptsCommands()) throw ToolRefusal("The editor is shutting down.");
            if (action != "cancel" && receipts_->hasPendingSave(*session)) throw ToolRefusal("The previous edit is still saving.");
        }
        std::string undoName;
        if (changes) {
            pending = receipts_->beginUnnamed(*session);
            // Shot changes name their undo step themselves, and only when the project changed.
            if (!shots) undoName = AgentCommandRouter::agentActionName(session->nextAgentEditActionName());
        }
        const std::vector<Timeline> timelinesBefore = changes ? session->timelines : std::vector<Timeline>{};
        const auto revisionBefore = session->projectRevision;
        auto finish = [this, guard = guard(), receipts = receipts_, session, alive = session->lifetime(), changes, shots,
                       timelinesBefore, revisionBefore, pending,
                       done](std::optional<nlohmann::json> result, std::exception_ptr error) {
            if (guard.expired()) {
                if (pending) receipts->finishUnnamed(pending);
                return done(endedWhileSaving());
            }
            if (!error && alive.expired())
                error = std::make_exception_ptr(ToolRefusal("The project closed before this call finished."));
            if (error) {
                if (pending) receipts_->finishUnnamed(pending);
                return done(rejectedReplyFor(error));
            }
            const auto context = contextObject(*session);
            const ToolReply reply = ToolReply::json(*result);
            if (!changes || session->projectRevision == revisionBefore) {
                if (pending) receipts_->finishUnnamed(pending);
                return done(serviceReply(reply, nullptr, context, false, false));
            }
            // finishAgentEdit records edits that changed the timelines; shot notes leave them as they were.
            if (auto undo = session->undoManager.lock(); shots && undo && session->timelines == timelinesBefore)
                router_->recordAgentUndoAction(undo->undoActionName(), *session);
            router_->finishAgentEdit(*session, timelinesBefore, revisionBefore,
                                     [this, guard, receipts, reply, context, pending, done](ToolReply saved) {
                                         pending->pending = false;
                                         receipts->finishUnnamed(pending);
                                         if (guard.expired()) return done(endedWhileSaving());
                                         if (saved.isError) {
                                             saved.isError = true;
                                             return done(serviceReply(saved, nullptr, context, false, false));
                                         }
                                         done(serviceReply(reply, nullptr, context, false, false));
                                     });
        };
        runBasicAction(*session, operation, action, parameters, undoName, std::move(finish));
    } catch (...) {
        if (pending) receipts_->finishUnnamed(pending);
        done(rejectedReplyFor(std::current_exception()));
    }
}

void AgentEditV2::inspectSubject(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done) {
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    if (context) validateContext(&*context, *session, true);
    const auto replyContext = contextObject(*session);
    AgentSubjectTracking::inspect(*session, parameters,
                                  [this, replyContext, done](std::optional<nlohmann::json> reply, std::exception_ptr error) {
                                      if (!reply) return done(rejectedReplyFor(error));
                                      done(serviceReply(ToolReply::json(*reply), nullptr, replyContext, false, false));
                                  });
}

void AgentEditV2::audioOperation(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done) {
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    if (context) validateContext(&*context, *session, true);
    const std::string action = AgentAudioOperation::admit(parameters);
    if (action == "status") return done(serviceReply(ToolReply::json(AgentAudioOperation::statusData(*session)), nullptr,
                                                     contextObject(*session), false, false));
    if (!router_->acceptsCommands()) throw ToolRefusal("The editor is shutting down.");
    if (action == "cancel") return done(serviceReply(ToolReply::json(AgentAudioOperation::cancel(*session)), nullptr,
                                                     contextObject(*session), false, false));
    const bool changes = AgentAudioOperation::changes(action);
    if (changes) {
        if (receipts_->hasPendingSave(*session)) throw ToolRefusal("The preceding edit is still saving.");
        AgentAudioOperation::checkArguments(*session, action, parameters);
    }
    auto pending = changes ? receipts_->beginUnnamed(*session) : nullptr;
    const std::vector<Timeline> timelinesBefore = changes ? session->timelines : std::vector<Timeline>{};
    const auto revisionBefore = session->projectRevision;
    auto answer = [this, guard = guard(), receipts = receipts_, session, alive = session->lifetime(), action, pending,
                   timelinesBefore, revisionBefore, done](std::optional<nlohmann::json> data, std::exception_ptr error) {
        auto finish = [receipts, pending](ToolReply reply, Completion done) {
            if (pending) receipts->finishUnnamed(pending);
            done(std::move(reply));
        };
        if (guard.expired()) return finish(endedWhileSaving(), done);
        if (!data || alive.expired()) return finish(rejectedReplyFor(error ? error : std::make_exception_ptr(OperationCancelled())), done);
        const auto replyContext = contextObject(*session);
        const ToolReply reply = ToolReply::json(*data);
        if (!pending || session->projectRevision == revisionBefore)
            return finish(serviceReply(reply, nullptr, replyContext, false, false), done);
        // finishAgentEdit records edits that changed the timelines; anything else is recorded here.
        if (auto undo = session->undoManager.lock(); undo && session->timelines == timelinesBefore)
            router_->recordAgentUndoAction(undo->undoActionName(), *session);
        router_->finishAgentEdit(*session, timelinesBefore, revisionBefore,
                                 [this, guard, reply, replyContext, finish, done](ToolReply saved) {
                                     if (guard.expired()) return finish(endedWhileSaving(), done);
                                     finish(serviceReply(saved.isError ? saved : reply, nullptr, replyContext, false, false), done);
                                 });
    };
    try {
        AgentAudioOperation::run(*session, action, parameters, std::move(answer));
    } catch (...) {
        if (pending) receipts_->finishUnnamed(pending);
        throw;
    }
}

void AgentEditV2::backgroundRemoval(const ToolArgs& parameters, std::optional<nlohmann::json> context, Completion done) {
    auto* session = router_->currentSession();
    if (!session) return done(rejectedReply("no_project", noProjectMessage));
    if (context) validateContext(&*context, *session, true);
    if (AgentBackgroundRemoval::admit(parameters) == "prepare")
        return done(serviceReply(ToolReply::json(AgentBackgroundRemoval::prepare(*session, parameters)), nullptr,
                                 contextObject(*session), false, false));
    if (!router_->acceptsCommands()) throw ToolRefusal("The editor is shutting down.");
    if (receipts_->hasPendingSave(*session)) throw ToolRefusal("The preceding edit is still saving.");
    auto pending = receipts_->beginUnnamed(*session);
    const std::vector<Timeline> timelinesBefore = session->timelines;
    const auto revisionBefore = session->projectRevision;
    ToolReply reply;
    try {
        reply = AgentBackgroundRemoval::apply(*session, *router_, parameters);
    } catch (...) {
        receipts_->finishUnnamed(pending);
        throw;
    }
    const auto replyContext = contextObject(*session);
    if (reply.isError || session->projectRevision == revisionBefore) {
        receipts_->finishUnnamed(pending);
        return done(serviceReply(reply, nullptr, replyContext, false, false));
    }
    if (session->timelines == timelinesBefore)
        router_->recordAgentUndoAction(AgentCommandRouter::agentActionName("Remove Background"), *session);
    router_->finishAgentEdit(*session, timelinesBefore, revisionBefore,
                             [this, guard = guard(), receipts = receipts_, reply, replyContext, pending, done](ToolReply saved) {
                                 receipts->finishUnnamed(pending);
                                 if (guard.expired()) return done(endedWhileSaving());
                                 done(serviceReply(saved.isError ? saved : reply, nullptr, replyContext, false, false));
                             });
}

}  // namespace klavora::editor
