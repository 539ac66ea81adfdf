#include "KlavoraEditor/agent/exporttools/AgentDeliveryCommands.h"

#include "KlavoraEditor/agent/exporttools/AgentDeliveryDestination.h"
#include "KlavoraEditor/agent/exporttools/AgentDeliveryRequest.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/CaptionFileDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/export/SessionExports.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor::AgentDeliveryCommands {

namespace fs = std::filesystem;
using Kind = AgentDeliveryOutput::Kind;

std::shared_ptr<DeliveryQueue> queueOf(const AgentCommandRouter& router) {
    return router.exportQueue() ? router.exportQueue() : DeliveryQueue::shared();
}

std::string upperUuid(std::string id) {
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

ToolReply encodeReport(const nlohmann::json& report, const std::string& toolName) {
    try {
        (void)report.dump();
    } catch (const nlohmann::json::exception&) {
        throw ToolRefusal(toolName + ": the export report could not be encoded.");
    }
    return ToolReply::json(report);
}

namespace {

constexpr const char* kNote = "export_status reports progress. The user can follow it under Export in the title bar.";

struct PreparedExport {
    AgentDeliveryRequest request;
    Timeline timeline;  // as it was when the export was prepared
    fs::path destination;
    std::optional<CaptionFileDelivery::Selection> captions;  // srt and vtt
};

const Timeline& chooseTimeline(EditorSession& session, const AgentDeliveryRequest& request) {
    if (!request.timelineID) return session.activeTimeline();
    if (request.output.kind == Kind::projectPackage)
        throw ToolRefusal("export_start: klavora mode packages every timeline, so it takes no timelineId.");
    for (const auto& timeline : session.timelines)
        if (timeline.id == *request.timelineID) return timeline;
    throw ToolRefusal("export_start: no timeline has id '" + *request.timelineID +
                      "'. timeline_read and media_list list the project's timelines.");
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

// The group ids whose short form (as replies show them) begins with `text`, 7 to 12 characters.
std::vector<std::string> captionGroupsMatchingShortId(std::string text, const std::vector<CaptionFileDelivery::Group>& groups) {
    std::vector<std::string> matches;
    if (text.size() < 7 || text.size() > 12) return matches;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& group : groups)
        if (AgentShortIdentifiers::shortIdentifier(group.id).starts_with(text)) matches.push_back(group.id);
    return matches;
}

std::optional<std::string> resolveCaptionGroupId(const std::optional<std::string>& sent, const Timeline& timeline) {
    if (!sent) return std::nullopt;
    const auto groups = CaptionFileDelivery::groups(timeline);
    if (std::any_of(groups.begin(), groups.end(), [&](const auto& group) { return group.id == *sent; })) return sent;
    const auto matches = captionGroupsMatchingShortId(*sent, groups);
    if (matches.size() > 1)
        throw ToolRefusal("export_start: captionGroupId '" + *sent + "' matches more than one caption group. Send the full id.");
    return matches.empty() ? sent : std::optional<std::string>(matches.front());
}

CaptionFileDelivery::Selection selectCaptions(const EditorSession& session, const AgentDeliveryRequest& request,
                                              const Timeline& timeline) {
    const auto groupId = resolveCaptionGroupId(request.captionGroupId, timeline);
    using Refusal = CaptionFileDelivery::Refusal;
    try {
        return CaptionFileDelivery::select(timeline, groupId, request.wordTiming, session.deliverySources().resolveTimeline);
    } catch (const Refusal& refusal) {
        switch (refusal.kind) {
        case Refusal::Kind::unknownGroup:
            throw ToolRefusal("export_start: no caption group on this timeline has id '" + refusal.id +
                              "'. timeline_read lists each group's captionGroupId.");
        case Refusal::Kind::ambiguousGroup:
            throw ToolRefusal("export_start: captionGroupId '" + refusal.id +
                              "' matches more than one caption group. Send the full id.");
        case Refusal::Kind::noCaptions: break;
        }
        throw ToolRefusal("export_start: this timeline has no captions to write. captions_generate makes them, and "
                          "media_import reads a caption file.");
    }
}

// Whether the audio file would hold any sound, before anything is queued.
void requireAudible(const EditorSession& session, const AgentDeliveryRequest& request, const Timeline& timeline,
                    int64_t endFrame) {
    try {
        if (timeline.fps < 1 || endFrame < 1) throw AudioDeliveryError::noAudio();
        const auto sources = session.deliverySources();
        requireAudibleAudio(timeline, request.range ? request.range->start : 0, request.range ? request.range->end : endFrame,
                            sources.missingMediaRefs, sources.resolveTimeline);
    } catch (const AudioDeliveryError& silent) {
        throw ToolRefusal(std::string("export_start: ") + silent.what());
    }
}

PreparedExport prepare(EditorSession& session, const ToolArgs& arguments, const DeliveryQueue& queue) {
    PreparedExport prepared;
    prepared.request = AgentDeliveryRequestDecoder::decode(arguments);
    const auto& request = prepared.request;
    prepared.timeline = chooseTimeline(session, request);
    const Timeline& timeline = prepared.timeline;
    prepared.destination = resolveDestination(request, defaultFileName(session, request.output), session, queue);
    if (request.output.kind == Kind::fcpxml) fcpxmlTarget(request);
    const int64_t endFrame = timelineEndFrame(timeline.tracks);
    if (request.output.kind == Kind::video && endFrame <= 0)
        throw ToolRefusal("export_start: the timeline is empty, so there is nothing to render.");
    if (const auto& range = request.range;
        range && (timeline.fps < 1 || range->start < 0 || range->start >= range->end || range->end > endFrame))
        throw ToolRefusal("export_start: The export range must start at or after frame 0 and end after its start, within the timeline.");
    if (request.output.kind == Kind::audio) requireAudible(session, request, timeline, endFrame);
    if (request.output.kind == Kind::captions) prepared.captions = selectCaptions(session, request, timeline);
    return prepared;
}

nlohmann::json submissionReport(const DeliverySubmission& submission, const PreparedExport& prepared, const DeliveryQueue& queue) {
    const auto& request = prepared.request;
    nlohmann::json report = {{"status", submission.started ? "started" : "queued"},
                             {"jobId", upperUuid(submission.jobID)},
                             {"queuePosition", submission.queuePosition},
                             {"mode", request.mode},
                             {"path", prepared.destination.string()},
                             {"note", kNote}};
    if (request.range) report["range"] = {{"startFrame", request.range->start}, {"endFrame", request.range->end}};
    if (request.output.kind == Kind::projectPackage) return report;

    report["format"] = request.output.label();
    report["timeline"] = prepared.timeline.name;
    const DeliveryJob* job = queue.ledger.job(submission.jobID);
    if (job && !job->warnings.empty() && request.output.kind != Kind::audio) report["warnings"] = job->warnings;
    if (prepared.captions) {
        report["captionGroupId"] = prepared.captions->group.id;
        report["cues"] = prepared.captions->cues.size();
        return report;
    }
    const int64_t fps = prepared.timeline.fps;
    const int64_t frames = request.range ? request.range->end - request.range->start : timelineEndFrame(prepared.timeline.tracks);
    report["durationFrames"] = frames;
    report["durationSeconds"] = static_cast<double>(frames) / static_cast<double>(std::max<int64_t>(fps, 1));
    report["fps"] = fps;
    if (request.output.kind == Kind::audio) {
        report["sampleRate"] = 48000;
        report["channels"] = 2;
    }
    return report;
}

// Refuses when, while the export source was being captured, the router moved to another project
// or this one was edited or saved elsewhere: what was prepared no longer describes the project.
SessionExports::SourceGuard projectChangedGuard(EditorSession& session, AgentCommandRouter& router) {
    return [session = &session, router = router.weak_from_this(), revision = session.projectRevision,
            url = session.projectURL] {
        const auto current = router.lock();
        if (!current || current->currentSession() != session || session->projectRevision != revision || session->projectURL != url)
            throw ToolRefusal("The project changed while preparing export source information. Read the current project "
                              "before exporting.");
    };
}

void exportStart(ToolCall& call, ToolOutcome outcome) {
    EditorSession& session = call.session;
    const auto queue = queueOf(call.router);
    auto prepared = std::make_shared<PreparedExport>(prepare(session, call.arguments, *queue));
    const auto& request = prepared->request;
    if (request.output.kind == Kind::projectPackage) {
        const auto submission = SessionExports::submitProjectPackage(session, prepared->destination, request.overwriteExisting,
                                                                     DeliveryJobOrigin::agent, *queue);
        outcome(encodeReport(submissionReport(submission, *prepared, *queue), "export_start"), nullptr);
        return;
    }
    auto completion = [prepared, queue, outcome = std::move(outcome)](std::optional<DeliverySubmission> submission,
                                                                     std::exception_ptr error) {
        std::optional<ToolReply> reply;
        if (!error) {
            // The job is queued and runs even when its report cannot be encoded.
            try {
                reply = encodeReport(submissionReport(*submission, *prepared, *queue), "export_start");
            } catch (...) {
                error = std::current_exception();
            }
        }
        outcome(std::move(reply), error);
    };
    auto guard = projectChangedGuard(session, call.router);
    const std::string& timelineId = prepared->timeline.id;
    if (request.output.kind == Kind::audio) {
        AudioExportChoices choices;
        choices.format = request.output.audioFormat;
        choices.range = request.range;
        choices.overwriteExisting = request.overwriteExisting;
        choices.origin = DeliveryJobOrigin::agent;
        SessionExports::exportAudio(session, timelineId, choices, prepared->destination, queue,
                                    SessionExports::installedBackend(), std::move(completion), std::move(guard));
        return;
    }
    if (request.output.kind == Kind::captions) {
        CaptionExportChoices choices;
        choices.format = request.output.captionFormat;
        choices.wordTiming = request.wordTiming;
        choices.overwriteExisting = request.overwriteExisting;
        choices.origin = DeliveryJobOrigin::agent;
        SessionExports::exportCaptionFile(session, timelineId, *prepared->captions, choices, prepared->destination, queue,
                                          std::move(completion), std::move(guard));
        return;
    }
    VideoExportChoices choices;
    const bool interchange = request.output.kind != Kind::video;
    choices.format = request.output.kind == Kind::xmeml    ? DeliveryFormat::xml
                     : request.output.kind == Kind::fcpxml ? DeliveryFormat::fcpxml
                                                            : request.output.videoFormat;
    choices.resolution = request.resolution;
    choices.fcpxmlTarget = request.output.kind == Kind::fcpxml ? fcpxmlTarget(request) : FCPXMLImporter::resolve;
    choices.range = request.range;
    choices.checkOutput = !interchange && request.checksOutput;
    choices.overwriteExisting = request.overwriteExisting;
    choices.origin = DeliveryJobOrigin::agent;
    SessionExports::exportVideoOrTimeline(session, timelineId, choices, prepared->destination, queue,
                                          SessionExports::installedBackend(), std::move(completion), std::move(guard));
}

}  // namespace

void addTools(AgentToolTable& table) {
    table.add(ToolWireName::exportStart, exportStart);
    table.addSynchronous(ToolWireName::exportStatus, status);
}

}  // namespace klavora::editor::AgentDeliveryCommands
