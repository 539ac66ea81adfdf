#include "KlavoraEditor/agent/exporttools/AgentDeliveryCommands.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/exporttools/AgentDeliveryRequest.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/folders/folders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

namespace klavora::editor::AgentDeliveryCommands {

namespace fs = std::filesystem;
using Issue = DeliveryDestinationResolver::Issue;

namespace {

constexpr const char* kNote = "export_status reports progress. The user can follow it under Export in the title bar.";

std::shared_ptr<DeliveryQueue> queueOf(const AgentCommandRouter& router) {
    return router.exportQueue() ? router.exportQueue() : DeliveryQueue::shared();
}

std::string upperUuid(std::string id) {
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

bool isUuidText(const std::string& text) {
    static const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    return std::regex_match(text, uuid);
}

bool sameId(const std::string& a, const std::string& b) { return upperUuid(a) == upperUuid(b); }

// ---- export_start: timeline, destination, checks ----

const Timeline& chooseTimeline(EditorSession& session, const AgentDeliveryRequest& request) {
    if (!request.timelineID) return session.activeTimeline();
    for (const auto& timeline : session.timelines)
        if (timeline.id == *request.timelineID) return timeline;
    throw ToolRefusal("export_start.timelineId '" + *request.timelineID +
                          "' is not a timeline of this project; timeline_read lists the timelines.",
                      RefusalKind::notFound);
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

std::string destinationRefusalMessage(const Issue& issue) {
    switch (issue.kind) {
    case Issue::Kind::wrongFileExtension:
        return "export_start: a " + issue.label + " export is written as ." + issue.expected +
               "; change the outputPath extension.";
    case Issue::Kind::claimed:
        switch (issue.claim->kind) {
        case DeliveryDestinationClaim::Kind::currentProjectMedia:
            return "export_start: outputPath is " + quoted(issue.claim->assetName) +
                   ", one of this project's own media files, and exporting there would overwrite that source clip. "
                   "Choose another path.";
        case DeliveryDestinationClaim::Kind::openProjectPackage:
            return "export_start: outputPath is the open project package " + quoted(issue.claim->projectName) +
                   ", and exporting there would overwrite a project in use. Choose another path.";
        case DeliveryDestinationClaim::Kind::openProjectMedia:
            return "export_start: outputPath is " + quoted(issue.claim->assetName) + ", a media file of the open project " +
                   quoted(issue.claim->projectName) + ", and exporting there would overwrite that source clip. Choose another path.";
        case DeliveryDestinationClaim::Kind::currentProjectPackage:
            return "export_start: outputPath is this project's own package, and exporting there would overwrite the "
                   "project being edited. Choose another path.";
        }
        break;
    case Issue::Kind::downloadsFolderUnavailable:
        return "export_start: the Downloads folder could not be found. Send an outputPath.";
    case Issue::Kind::outputPathIsNotAbsolute:
        return "export_start.outputPath needs an absolute path.";
    case Issue::Kind::filenameRequired:
        return "export_start.outputPath names a folder; add a file name.";
    case Issue::Kind::outputDirectoryMissing:
        return "export_start: the folder in outputPath does not exist.";
    case Issue::Kind::outputFileExists:
        return "export_start: a file already exists at outputPath, and overwrite is false.";
    }
    return "export_start: the outputPath cannot be used.";
}

std::optional<std::string> mediaAssetNameAt(const EditorSession& session, const fs::path& url) {
    for (const auto& asset : session.mediaAssets)
        if (DeliveryDestinationResolver::isSameFile(asset.url, url)) return asset.name;
    return std::nullopt;
}

std::optional<DeliveryDestinationClaim> destinationClaim(const EditorSession& session, const fs::path& url) {
    using Kind = DeliveryDestinationClaim::Kind;
    if (auto name = mediaAssetNameAt(session, url)) return DeliveryDestinationClaim{Kind::currentProjectMedia, {}, *name};
    if (session.projectURL && DeliveryDestinationResolver::isSameFile(*session.projectURL, url))
        return DeliveryDestinationClaim{Kind::currentProjectPackage, {}, {}};
    return std::nullopt;
}

fs::path explicitDestination(const AgentDeliveryRequest& request, const EditorSession& session) {
    const DeliveryDestinationResolver resolver;
    const fs::path home = platform::folders::home().value_or("");
    const fs::path url = resolver.resolveOutputPath(*request.outputPath, request.output, home);
    std::error_code error;
    if (!request.overwriteExisting && fs::symlink_status(url, error).type() != fs::file_type::not_found && !error)
        throw Issue{Issue::Kind::outputFileExists, {}, {}, {}};
    if (auto claim = destinationClaim(session, url)) throw Issue{Issue::Kind::claimed, {}, {}, claim};
    return url;
}

// The Downloads folder under the default name, numbered ("Trailer 2.mp4") until the name is free:
// an automatic export never replaces a file.
fs::path automaticDestination(const std::string& defaultName, const EditorSession& session, const DeliveryQueue& queue) {
    const auto downloads = platform::folders::downloads();
    if (!downloads) throw Issue{Issue::Kind::downloadsFolderUnavailable, {}, {}, {}};
    const fs::path folder(*downloads);
    fs::create_directories(folder);
    const fs::path name(defaultName);
    const std::string stem = name.stem().string(), extension = name.extension().string();
    auto taken = [&](const fs::path& candidate) {
        std::error_code error;
        return fs::symlink_status(candidate, error).type() != fs::file_type::not_found ||
               queue.ledger.isDestinationBusy(candidate) || mediaAssetNameAt(session, candidate).has_value();
    };
    fs::path candidate = folder / name;
    for (int number = 2; taken(candidate); ++number) candidate = folder / (stem + " " + std::to_string(number) + extension);
    return candidate;
}

fs::path resolveDestination(const AgentDeliveryRequest& request, const std::string& defaultName, const EditorSession& session,
                            const DeliveryQueue& queue) {
    try {
        return request.outputPath ? explicitDestination(request, session) : automaticDestination(defaultName, session, queue);
    } catch (const Issue& issue) {
        throw ToolRefusal(destinationRefusalMessage(issue));
    }
}

std::string defaultFileName(const EditorSession& session, const AgentDeliveryOutput& output) {
    const std::string project = session.projectURL ? session.projectURL->stem().string() : "Untitled Project";
    return project + "." + output.fileExtension();
}

FCPXMLImporter fcpxmlTarget(const AgentDeliveryRequest& request) {
    if (!request.fcpxmlTarget || *request.fcpxmlTarget == "resolve") return FCPXMLImporter::resolve;
    if (*request.fcpxmlTarget == "fcp") return FCPXMLImporter::fcp;
    throw ToolRefusal("export_start.fcpxmlTarget '" + *request.fcpxmlTarget + "' is not one of: resolve, fcp.");
}

struct PreparedExport {
    AgentDeliveryRequest request;
    std::string timelineId, timelineName;
    int64_t fps = 0, endFrame = 0;
    fs::path destination;
};

PreparedExport prepare(EditorSession& session, const ToolArgs& arguments, const DeliveryQueue& queue) {
    PreparedExport prepared;
    prepared.request = AgentDeliveryRequestDecoder::decode(arguments);
    const auto& request = prepared.request;
    using Kind = AgentDeliveryOutput::Kind;
    if (request.output.kind == Kind::captions || request.output.kind == Kind::projectPackage)
        throw ToolRefusal("export_start: mode " + request.mode +
                          " is not built yet in this editor. Send mode video, audio, xml or fcpxml.");
    const Timeline& timeline = chooseTimeline(session, request);
    prepared.timelineId = timeline.id;
    prepared.timelineName = timeline.name;
    prepared.fps = timeline.fps;
    prepared.endFrame = timelineEndFrame(timeline.tracks);
    prepared.destination = resolveDestination(request, defaultFileName(session, request.output), session, queue);
    if (request.output.kind == Kind::fcpxml) fcpxmlTarget(request);
    if (request.output.kind == Kind::video && prepared.endFrame <= 0)
        throw ToolRefusal("export_start: the timeline is empty, so there is nothing to render.");
    if (const auto& range = request.range;
        range && (timeline.fps < 1 || range->start < 0 || range->start >= range->end || range->end > prepared.endFrame))
        throw ToolRefusal("export_start: The export range must start at or after frame 0 and end after its start, within the timeline.");
    return prepared;
}

nlohmann::json submissionReport(const DeliverySubmission& submission, const PreparedExport& prepared) {
    const auto& request = prepared.request;
    nlohmann::json report = {{"status", submission.started ? "started" : "queued"},
                             {"jobId", upperUuid(submission.jobID)},
                             {"queuePosition", submission.queuePosition},
                             {"mode", request.mode},
                             {"path", prepared.destination.string()},
                             {"note", kNote},
                             {"format", request.output.label()},
                             {"timeline", prepared.timelineName}};
    if (request.range) report["range"] = {{"startFrame", request.range->start}, {"endFrame", request.range->end}};
    const int64_t frames = request.range ? request.range->end - request.range->start : prepared.endFrame;
    report["durationFrames"] = frames;
    report["durationSeconds"] = static_cast<double>(frames) / static_cast<double>(std::max<int64_t>(prepared.fps, 1));
    report["fps"] = prepared.fps;
    if (request.output.kind == AgentDeliveryOutput::Kind::audio) {
        report["sampleRate"] = 48000;
        report["channels"] = 2;
    }
    return report;
}

void exportStart(ToolCall& call, ToolOutcome outcome) {
    EditorSession& session = call.session;
    const auto queue = queueOf(call.router);
    auto prepared = std::make_shared<PreparedExport>(prepare(session, call.arguments, *queue));
    const auto& request = prepared->request;
    auto completion = [prepared, outcome = std::move(outcome)](std::optional<DeliverySubmission> submission,
                                                              std::exception_ptr error) {
        if (error) return outcome(std::nullopt, error);
        outcome(ToolReply::json(submissionReport(*submission, *prepared)), nullptr);
    };
    if (request.output.kind == AgentDeliveryOutput::Kind::audio) {
        AudioExportChoices choices;
        choices.format = request.output.audioFormat;
        choices.range = request.range;
        choices.overwriteExisting = request.overwriteExisting;
        choices.origin = DeliveryJobOrigin::agent;
        SessionExports::exportAudio(session, prepared->timelineId, choices, prepared->destination, queue,
                                    SessionExports::installedBackend(), std::move(completion));
        return;
    }
    VideoExportChoices choices;
    const bool interchange = request.output.kind != AgentDeliveryOutput::Kind::video;
    choices.format = request.output.kind == AgentDeliveryOutput::Kind::xmeml    ? DeliveryFormat::xml
                     : request.output.kind == AgentDeliveryOutput::Kind::fcpxml ? DeliveryFormat::fcpxml
                                                                                : request.output.videoFormat;
    choices.resolution = request.resolution;
    choices.fcpxmlTarget = request.output.kind == AgentDeliveryOutput::Kind::fcpxml ? fcpxmlTarget(request) : FCPXMLImporter::resolve;
    choices.range = request.range;
    choices.checkOutput = !interchange && request.checksOutput;
    choices.overwriteExisting = request.overwriteExisting;
    choices.origin = DeliveryJobOrigin::agent;
    SessionExports::exportVideoOrTimeline(session, prepared->timelineId, choices, prepared->destination, queue,
                                          SessionExports::installedBackend(), std::move(completion));
}

// ---- export_status ----

struct StatusArguments {
    std::string action;
    std::optional<std::string> jobId;
    std::optional<std::vector<std::string>> findingIds;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"action", "jobId", "findingIds"};
        return keys;
    }
    static StatusArguments decode(const StrictObject& object) {
        return {object.required<std::string>("action"), object.optional<std::string>("jobId"),
                object.optional<std::vector<std::string>>("findingIds")};
    }
};

int percent(double progress) { return static_cast<int>(std::round(progress * 100)); }

nlohmann::json checkObject(const DeliveryCheckState& state, std::optional<std::size_t> findingLimit) {
    if (auto running = std::get_if<DeliveryCheckState::Running>(&state.value))
        return {{"status", "running"}, {"progress", percent(running->progress)}};
    if (auto skipped = std::get_if<DeliveryCheckState::Skipped>(&state.value))
        return {{"status", "skipped"}, {"reason", skipped->reason}};
    if (auto failed = std::get_if<DeliveryCheckState::Failed>(&state.value))
        return {{"status", "failed"}, {"reason", failed->reason}};
    if (std::holds_alternative<DeliveryCheckState::Waiting>(state.value)) return {{"status", "waiting"}};
    if (std::holds_alternative<DeliveryCheckState::Canceled>(state.value)) return {{"status", "canceled"}};
    const auto& report = std::get<DeliveryCheckState::Finished>(state.value).report;
    const auto visible = report.activeFindings();
    nlohmann::json findings = nlohmann::json::array();
    for (std::size_t i = 0; i < visible.size() && (!findingLimit || i < *findingLimit); ++i) {
        const auto& finding = visible[i];
        nlohmann::json object = {{"id", finding.id},
                                 {"kind", rawValue(finding.kind)},
                                 {"severity", rawValue(finding.severity)},
                                 {"startFrame", finding.startFrame},
                                 {"endFrame", finding.endFrame},
                                 {"detail", finding.detail}};
        if (!finding.clipIds.empty()) object["clipIds"] = finding.clipIds;
        if (finding.mediaRef) object["mediaRef"] = *finding.mediaRef;
        findings.push_back(std::move(object));
    }
    nlohmann::json check = {{"status", "finished"}, {"findingCount", visible.size()}, {"findings", std::move(findings)}};
    if (const auto dismissed = report.findings.size() - visible.size(); dismissed > 0) check["dismissed"] = dismissed;
    if (report.partial) check["partial"] = true;
    if (report.integratedLoudness) check["integratedLUFS"] = std::round(*report.integratedLoudness * 10) / 10;
    return check;
}

nlohmann::json jobRowObject(const DeliveryJob& job, std::optional<int> queuePosition, std::optional<std::size_t> findingLimit) {
    nlohmann::json row = {{"jobId", upperUuid(job.id)},
                          {"filename", job.filename},
                          {"path", job.outputURL.string()},
                          {"status", rawValue(job.status)},
                          {"progress", percent(job.progress)}};
    if (queuePosition) row["queuePosition"] = *queuePosition;
    if (job.error) row["error"] = *job.error;
    if (!job.warnings.empty()) row["warnings"] = job.warnings;
    if (job.check) row["check"] = checkObject(*job.check, findingLimit);
    if (const auto& details = job.mediaDetails) {
        row["format"] = details->format;
        row["durationFrames"] = details->durationFrames;
        row["durationSeconds"] = static_cast<double>(details->durationFrames) / static_cast<double>(std::max<int64_t>(details->fps, 1));
        row["fps"] = details->fps;
        if (details->range) row["range"] = {{"startFrame", details->range->start}, {"endFrame", details->range->end}};
        if (details->audioFormat) {
            row["mode"] = "audio";
            row["audioFormat"] = rawValue(*details->audioFormat);
            row["sampleRate"] = 48000;
            row["channels"] = 2;
        }
    }
    if (auto stall = job.stallMessage(DeliveryJob::Clock::now())) {
        row["stalled"] = true;
        row["note"] = *stall;
    }
    return row;
}

const DeliveryJob& projectJob(const std::vector<DeliveryJob>& jobs, const std::string& id) {
    for (const auto& job : jobs)
        if (sameId(job.id, id)) return job;
    throw ToolRefusal("export_status: no export with that jobId belongs to this project.");
}

ToolReply exportStatus(ToolCall& call) {
    const auto arguments = decodeStrictToolArguments<StatusArguments>(call.arguments, "export_status");
    const auto queue = queueOf(call.router);
    const auto jobs = queue->ledger.jobsForProject(call.session.exportQueueProjectID());
    if (arguments.findingIds && arguments.action != "dismiss")
        throw ToolRefusal("export_status: findingIds goes with action dismiss only.");
    if (arguments.action == "list") {
        auto positionOf = [&](const DeliveryJob& job) -> std::optional<int> {
            if (job.status != DeliveryJobStatus::waiting) return std::nullopt;
            int position = 0;
            for (const auto& other : queue->ledger.jobs) {
                if (other.status == DeliveryJobStatus::waiting) ++position;
                if (other.id == job.id) return position;
            }
            return std::nullopt;
        };
        nlohmann::json rows = nlohmann::json::array();
        if (!arguments.jobId) {
            for (const auto& job : jobs) rows.push_back(jobRowObject(job, positionOf(job), 3));
        } else {
            if (!isUuidText(*arguments.jobId))
                throw ToolRefusal("export_status: list takes the jobId that export_start or a list returned, or none to "
                                  "list every export.");
            const auto& job = projectJob(jobs, *arguments.jobId);
            rows.push_back(jobRowObject(job, positionOf(job), std::nullopt));
        }
        return ToolReply::json({{"exports", std::move(rows)}});
    }
    if (arguments.action == "cancel") {
        if (!arguments.jobId || !isUuidText(*arguments.jobId))
            throw ToolRefusal("export_status: cancel needs the jobId that export_start or a list returned.");
        const DeliveryJob job = projectJob(jobs, *arguments.jobId);
        const bool requested = queue->cancel(job.id);
        const auto* now = queue->ledger.job(job.id);
        return ToolReply::json({{"jobId", upperUuid(job.id)},
                                {"filename", job.filename},
                                {"status", rawValue(now ? now->status : job.status)},
                                {"cancellationRequested", requested}});
    }
    if (arguments.action == "dismiss")
        throw ToolRefusal("export_status: dismiss is not built yet in this editor. Use list or cancel.");
    throw ToolRefusal("export_status.action '" + arguments.action + "' is not one of: list, cancel, dismiss.");
}

}  // namespace

void addTools(AgentToolTable& table) {
    table.add(ToolWireName::exportStart, exportStart);
    table.addSynchronous(ToolWireName::exportStatus, exportStatus);
}

}  // namespace klavora::editor::AgentDeliveryCommands
