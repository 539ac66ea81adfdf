#include "KlavoraEditor/agent/mediaops/AgentRevisions.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"
#include "KlavoraEditor/persistence/store/RevisionComparison.h"

#include <map>
#include <set>

namespace klavora::editor {

const char* const kRevisionNote =
    "Local snapshots reference source media. copy collects available media into a separate project. History edits "
    "do not change the working cut.";

namespace {

constexpr double kSecondsFrom1970To2001 = 978307200;
const char* const kProjectChanged =
    "The bound project changed while its revisions were loading. Read the current project again.";

struct HistoryAction {
    std::set<std::string> keys;
    bool writes = false;
};

const std::map<std::string, HistoryAction>& revisionActions() {
    static const std::map<std::string, HistoryAction> table = {
        {"list", {{"action"}, false}},
        {"compare", {{"action", "id"}, false}},
        {"save", {{"action", "name", "historyRevision"}, true}},
        {"rename", {{"action", "id", "name", "historyRevision"}, true}},
        {"approve", {{"action", "id", "historyRevision"}, true}},
        {"unapprove", {{"action", "id", "historyRevision"}, true}},
        {"final", {{"action", "id", "historyRevision"}, true}},
        {"clear_final", {{"action", "historyRevision"}, true}},
        {"delete", {{"action", "id", "historyRevision"}, true}},
        {"copy", {{"action", "id", "outputPath"}, true}}};
    return table;
}

// One text block with the envelope; an error reply when it cannot be written.
ToolReply envelope(const nlohmann::json& context, const nlohmann::json& data, bool accepted) {
    const nlohmann::json body = {
        {"apiVersion", 2}, {"status", accepted ? "accepted" : "completed"}, {"context", context}, {"data", data}};
    try {
        return ToolReply::text(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::exception&) {
        return ToolReply::error("The edit result could not be encoded.");
    }
}

nlohmann::json catalogData(const RevisionCatalog& catalog) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& record : catalog.records)
        entries.push_back({{"id", record.id},
                           {"name", record.name},
                           {"sourceDigest", record.sourceDigest},
                           {"timelineId", record.timelineId},
                           {"approved", record.approvedAt.has_value()},
                           {"final", catalog.finalId == record.id},
                           {"createdAt", record.createdAt + kSecondsFrom1970To2001}});
    nlohmann::json data = {{"historyRevision", catalog.revision}, {"revisions", std::move(entries)}, {"note", kRevisionNote}};
    if (catalog.finalId) data["finalId"] = *catalog.finalId;
    return data;
}

void admitWrite(const HistoryCall& call) {
    if (!call.router->acceptsCommands()) throw AgentRecipeFailure("access_refused", "The editor is shutting down.");
    if (call.isSaving && call.isSaving()) throw AgentRecipeFailure("operation_pending", "The recipe is still saving.");
}

std::string absoluteText(const ToolArgs& parameters, const char* key) {
    const auto text = toolArgumentString(key, parameters);
    if (text.empty() || text.front() != '/') throw ToolRefusal(std::string(key) + " must be absolute.");
    return text;
}

// Runs on a thread of its own; the completion comes back on the main thread while the session lives.
template <class R>
void inBackground(EditorSession& session, std::function<R()> work, ToolOutcome done,
                  std::function<ToolReply(R)> reply) {
    runSessionWork<R>(session, std::move(work), [done, reply = std::move(reply)](std::optional<R> result, std::exception_ptr error) {
        if (error) return done(std::nullopt, error);
        try {
            done(reply(std::move(*result)), nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    });
}

// The session's completion form handed on to a reply builder; errors of the builder go to `done`.
template <class R>
EditorSession::Completion<R> then(ToolOutcome done, std::function<void(R)> next) {
    return [done, next = std::move(next)](std::optional<R> result, std::exception_ptr error) {
        if (error) return done(std::nullopt, error);
        try {
            next(std::move(*result));
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
    };
}

// Step 10 of a write: the same session object and the same archive as when the call began.
// Queues the editable copy with the last check before it is published: never over a project that
// is open or being opened, nor over an open project's media.
void queueCopy(EditorSession& session, const EditSourceSnapshot& source, const std::string& timelineId,
               const std::string& output, EditorSession::Completion<DeliverySubmission> completion) {
    const std::filesystem::path destination = output;
    session.submitEditableCopy(source, timelineId, destination, true,
                               [destination] { ExportDestinationGuard::check(destination); }, std::move(completion));
}

void checkSameProject(const HistoryCall& call, const std::filesystem::path& archive, const char* message) {
    if (call.router->currentSession() != call.session) throw ToolRefusal(message);
    if (call.session->revisionArchiveURL() != archive) throw ToolRefusal(message);
}

ProjectRevisionArchive::Change archiveChange(const std::string& action, const ToolArgs& parameters,
                                             const std::optional<EditSourceSnapshot>& working,
                                             const std::string& timelineId) {
    if (action == "rename") {
        auto id = toolArgumentString("id", parameters);
        return ProjectRevisionArchive::Rename{std::move(id), toolArgumentString("name", parameters)};
    }
    if (action == "approve" || action == "unapprove")
        return ProjectRevisionArchive::Approve{toolArgumentString("id", parameters), action == "approve"};
    if (action == "final") return ProjectRevisionArchive::SelectFinal{toolArgumentString("id", parameters)};
    if (action == "clear_final") return ProjectRevisionArchive::SelectFinal{std::nullopt};
    if (action == "delete") return ProjectRevisionArchive::Delete{toolArgumentString("id", parameters)};
    if (!working) throw ToolRefusal("The edit source was not captured.");
    return ProjectRevisionArchive::Save{toolArgumentString("name", parameters), timelineId, *working};
}

const SavedEditRevision& revisionNamed(const RevisionCatalog& catalog, const std::string& id) {
    for (const auto& record : catalog.records)
        if (record.id == id) return record;
    throw ToolRefusal("That revision no longer exists.");
}

// Steps 9 to 13, once the working source (save and compare) was captured.
void withCatalog(HistoryCall call, std::string action, std::filesystem::path archive, std::string timelineId,
                 std::optional<EditSourceSnapshot> working, ToolOutcome done) {
    EditorSession& session = *call.session;
    session.reloadRevisionCatalog(then<RevisionCatalog>(done, [=, &session](RevisionCatalog catalog) {
        const bool writes = revisionActions().at(action).writes;
        if (writes) checkSameProject(call, archive, kProjectChanged);
        const auto& parameters = call.parameters;
        if (action == "compare") {
            const auto saved = revisionNamed(catalog, toolArgumentString("id", parameters)).source;
            return inBackground<RevisionComparison>(
                session, [saved, working = *working] { return RevisionComparison::compare(saved, working); }, done,
                [context = call.context, catalog](RevisionComparison comparison) {
                    auto data = catalogData(catalog);
                    data["comparison"] = comparison.toJson();
                    return envelope(context, data, false);
                });
        }
        if (action == "copy") {
            const auto& record = revisionNamed(catalog, toolArgumentString("id", parameters));
            const auto output = absoluteText(parameters, "outputPath");
            return queueCopy(
                session, record.source, record.timelineId, output,
                then<DeliverySubmission>(done, [done, output, context = call.context](DeliverySubmission submission) {
                    done(envelope(context,
                                  {{"jobId", submission.jobID},
                                   {"path", output},
                                   {"note", "Follow delivery_manage jobs; the working cut is unchanged."}},
                                  true),
                         nullptr);
                }));
        }
        if (action == "list") return done(envelope(call.context, catalogData(catalog), false), nullptr);
        std::optional<std::int64_t> expected;
        if (auto given = parameters.find("historyRevision"); given != parameters.end()) expected = toolWholeNumberValue(*given);
        if (!expected || *expected < 0) throw ToolRefusal("historyRevision is required; use revisions list's value.");
        session.applyRevisionChange(archiveChange(action, parameters, working, timelineId), *expected,
                                    then<RevisionCatalog>(done, [done, context = call.context](RevisionCatalog changed) {
                                        done(envelope(context, catalogData(changed), false), nullptr);
                                    }));
    }));
}

bool verifyFlag(const ToolArgs& parameters) {
    auto given = parameters.find("verifyOutput");
    if (given == parameters.end()) return true;
    const auto flag = toolArgumentOptionalBool("verifyOutput", parameters);
    if (!flag) throw ToolRefusal("verifyOutput takes a boolean.");
    return *flag;
}

std::optional<std::filesystem::path> mediaLocation(const ToolArgs& parameters) {
    auto given = parameters.find("mediaPath");
    if (given == parameters.end()) return std::nullopt;
    if (!given->is_string()) throw ToolRefusal("mediaPath takes a string.");
    const auto text = given->get<std::string>();
    if (text.empty() || text.front() != '/') throw ToolRefusal("mediaPath must be absolute.");
    return std::filesystem::path(text);
}

nlohmann::json inspectionData(const ExportSourceInspection& inspection) {
    const auto& record = inspection.record;
    nlohmann::json data = {{"sourceDigest", record.sourceDigest},
                           {"outputDigest", record.outputDigest},
                           {"timelineId", record.timelineId},
                           {"settings", record.settings},
                           {"outputPath", inspection.output.string()},
                           {"outputExists", inspection.outputExists},
                           {"missingMedia", inspection.missingMediaCount},
                           {"changedMedia", inspection.changedMediaCount},
                           {"sourceChangedDuringExport", !record.changedSourceIds.empty()},
                           {"revisionCatalogLoaded", record.revisionCatalogLoaded}};
    if (inspection.outputMatches) data["outputMatches"] = *inspection.outputMatches;
    if (record.revision) data["revision"] = record.revision->toJson();
    return data;
}

}  // namespace

void runRevisions(HistoryCall call, ToolOutcome done) {
    const auto& parameters = call.parameters;
    const std::string action = toolArgumentString("action", parameters);
    auto found = revisionActions().find(action);
    if (found == revisionActions().end())
        throw ToolRefusal("Unknown revisions action. Use the actions in project_manage's schema.");
    rejectUnknownToolArguments(parameters, found->second.keys, "revisions");
    if (found->second.writes) admitWrite(call);
    EditorSession& session = *call.session;
    const std::string timelineId = session.activeTimelineId;
    const auto archive = session.revisionArchiveURL();
    if (action != "save" && action != "compare") return withCatalog(std::move(call), action, archive, timelineId, std::nullopt, done);
    session.captureEditSourceSnapshot(then<EditSourceSnapshot>(done, [=](EditSourceSnapshot working) {
        withCatalog(call, action, archive, timelineId, std::move(working), done);
    }));
}

void runSourceRecord(HistoryCall call, ToolOutcome done) {
    const auto& parameters = call.parameters;
    const std::string action = toolArgumentString("action", parameters);
    if (action != "inspect" && action != "copy") throw ToolRefusal("Use source_record action inspect or copy.");
    const bool copy = action == "copy";
    rejectUnknownToolArguments(parameters,
                               copy ? std::set<std::string>{"action", "path", "outputPath"}
                                    : std::set<std::string>{"action", "path", "verifyOutput", "mediaPath"},
                               "source_record");
    if (copy) admitWrite(call);
    const std::filesystem::path record = absoluteText(parameters, "path");
    const bool verify = !copy && verifyFlag(parameters);
    const auto media = copy ? std::nullopt : mediaLocation(parameters);
    EditorSession& session = *call.session;
    runSessionWork<ExportSourceInspection>(
        session, [record, media, verify] { return loadExportSource(record, media, verify); },
        then<ExportSourceInspection>(done, [call, copy, done, &session](ExportSourceInspection inspection) {
            if (!copy) return done(envelope(call.context, inspectionData(inspection), false), nullptr);
            if (call.router->currentSession() != call.session)
                throw ToolRefusal("The bound project changed. Read the current project again.");
            const auto output = absoluteText(call.parameters, "outputPath");
            const auto missing = inspection.missingMediaCount;
            queueCopy(
                session, inspection.record.snapshot, inspection.record.timelineId, output,
                then<DeliverySubmission>(done, [done, output, missing, context = call.context](DeliverySubmission submission) {
                    done(envelope(context, {{"jobId", submission.jobID}, {"path", output}, {"missingMedia", missing}}, true),
                         nullptr);
                }));
        }));
}

}  // namespace klavora::editor
