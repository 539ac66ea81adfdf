#include "KlavoraEditor/engine/export/SessionExports.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/DeliveryProjectCopy.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"

#include <stdexcept>

namespace klavora::editor::SessionExports {

namespace {

std::string fcpxmlVersionCase(FCPXMLRevision revision) {
    switch (revision) {
    case FCPXMLRevision::v1_10: return "v1_10";
    case FCPXMLRevision::v1_11: return "v1_11";
    case FCPXMLRevision::v1_12: return "v1_12";
    case FCPXMLRevision::v1_13: return "v1_13";
    case FCPXMLRevision::v1_14: return "v1_14";
    }
    return "v1_10";
}

// The range's keys win over the destination's own.
void mergeRange(std::map<std::string, std::string>& settings, const std::optional<FrameRange>& range) {
    if (!range) return;
    for (auto& [key, value] : DeliveryRange::settingsEntries(range->start, range->end, false)) settings[key] = value;
}

const Timeline& timelineNamed(const EditorSession& session, const std::string& timelineId) {
    if (timelineId.empty()) return session.activeTimeline();
    for (const auto& timeline : session.timelines)
        if (timeline.id == timelineId) return timeline;
    throw std::invalid_argument("There is no timeline '" + timelineId + "' in this project.");
}

std::function<void()> destinationCheck(const std::filesystem::path& outputURL) {
    return [outputURL] { ExportDestinationGuard::check(outputURL); };
}

// No capture, no source record (callers that record nothing about the edit).
std::optional<ExportSourceCapture> stamped(std::optional<ExportSourceCapture> capture, const std::string& timelineId,
                                           std::map<std::string, std::string> settings) {
    if (!capture) return std::nullopt;
    capture->timelineId = timelineId;
    capture->settings = std::move(settings);
    return capture;
}

}  // namespace

ExportBackend& installedBackend() {
    static ExportBackend backend;
    return backend;
}

std::map<std::string, std::string> videoSettings(const VideoExportChoices& choices) {
    std::map<std::string, std::string> settings{{"format", descriptor(choices.format).label},
                                                {"resolution", rawValue(choices.resolution)},
                                                {"fcpxmlVersion", fcpxmlVersionCase(choices.fcpxmlVersion)},
                                                {"fcpxmlTarget", rawValue(choices.fcpxmlTarget)}};
    mergeRange(settings, choices.range);
    return settings;
}

std::map<std::string, std::string> audioSettings(const AudioExportChoices& choices) {
    std::map<std::string, std::string> settings{
        {"format", choices.format == AudioDeliveryFormat::wav ? "WAV" : "M4A"}, {"sampleRate", "48000"}, {"channels", "2"}};
    mergeRange(settings, choices.range);
    return settings;
}

std::map<std::string, std::string> captionSettings(const CaptionExportChoices& choices, const std::string& groupId) {
    return {{"format", fileExtension(choices.format)}, {"captionGroupId", groupId}, {"wordTiming", choices.wordTiming ? "true" : "false"}};
}

DeliverySubmission submitVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                                         const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                                         DeliveryQueue& queue, const ExportBackend& backend) {
    const Timeline& timeline = timelineNamed(session, timelineId);
    const auto format = descriptor(choices.format);
    const bool rendersFrames = format.codec.has_value();
    if (choices.range) {
        DeliveryRange::validate(timeline, *choices.range);
        if (!rendersFrames) throw DeliveryRangeInvalid(DeliveryRangeInvalid::kVideoOrAudioOnly);
    }
    auto sources = session.deliverySources();

    DeliveryQueue::Submission submission;
    submission.projectID = session.exportQueueProjectID();
    submission.outputURL = outputURL;
    submission.origin = choices.origin;
    submission.rendersFrames = rendersFrames;
    if (!rendersFrames) submission.warnings = session.interchangeExportNotes(timeline, choices.format == DeliveryFormat::xml);
    if (rendersFrames && choices.checkOutput) {
        const auto plan = session.deliveryCheckPlan(timeline);
        submission.checkPlan = choices.range ? DeliveryRange::restrictPlan(plan, choices.range->start, choices.range->end, false) : plan;
    }
    if (choices.range)
        submission.mediaDetails = DeliveryMediaDetails{format.label, std::nullopt, choices.range,
                                                       choices.range->end - choices.range->start, timeline.fps};

    VideoOrInterchangeInputs inputs;
    inputs.exportSource = stamped(std::move(capture), timeline.id, videoSettings(choices));
    inputs.timeline = timeline;
    inputs.resolver = std::move(sources.resolver);
    inputs.resolveTimeline = std::move(sources.resolveTimeline);
    inputs.missingMediaRefs = std::move(sources.missingMediaRefs);
    inputs.outputURL = outputURL;
    inputs.format = choices.format;
    inputs.resolution = choices.resolution;
    inputs.fcpxmlVersion = choices.fcpxmlVersion;
    inputs.fcpxmlTarget = choices.fcpxmlTarget;
    inputs.overwriteExisting = choices.overwriteExisting;
    inputs.origin = choices.origin;
    inputs.preLandCheck = destinationCheck(outputURL);
    inputs.range = choices.range;
    submission.work = DeliveryRuns::videoOrInterchange(std::move(inputs), backend);
    return queue.submit(std::move(submission));
}

DeliverySubmission submitAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                               const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                               DeliveryQueue& queue, const ExportBackend& backend) {
    const Timeline& timeline = timelineNamed(session, timelineId);
    if (choices.range) DeliveryRange::validate(timeline, *choices.range);
    const int64_t endFrame = timelineEndFrame(timeline.tracks);
    if (timeline.fps < 1 || endFrame < 1) throw AudioDeliveryError::noAudio();
    auto sources = session.deliverySources();
    const int64_t start = choices.range ? choices.range->start : 0;
    const int64_t end = choices.range ? choices.range->end : endFrame;
    requireAudibleAudio(timeline, start, end, sources.missingMediaRefs, sources.resolveTimeline);

    DeliveryQueue::Submission submission;
    submission.projectID = session.exportQueueProjectID();
    submission.outputURL = outputURL;
    submission.origin = choices.origin;
    submission.mediaDetails = DeliveryMediaDetails{choices.format == AudioDeliveryFormat::wav ? "WAV" : "M4A", choices.format,
                                                   FrameRange{start, end}, end - start, timeline.fps};

    AudioInputs inputs;
    inputs.exportSource = stamped(std::move(capture), timeline.id, audioSettings(choices));
    inputs.request.timeline = timeline;
    inputs.request.resolver = std::move(sources.resolver);
    inputs.request.resolveTimeline = std::move(sources.resolveTimeline);
    inputs.request.missingMediaRefs = std::move(sources.missingMediaRefs);
    inputs.request.format = choices.format;
    inputs.request.range = choices.range;
    inputs.request.outputURL = outputURL;
    inputs.request.overwriteExisting = choices.overwriteExisting;
    inputs.request.preLandCheck = destinationCheck(outputURL);
    inputs.origin = choices.origin;
    submission.work = DeliveryRuns::audio(std::move(inputs), backend);
    return queue.submit(std::move(submission));
}

DeliverySubmission submitCaptionFile(EditorSession& session, const std::string& timelineId,
                                     const CaptionFileDelivery::Selection& selection, const CaptionExportChoices& choices,
                                     const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                                     DeliveryQueue& queue) {
    const Timeline& timeline = timelineNamed(session, timelineId);
    const bool wordTiming = choices.format == CaptionFileFormat::webVTT && choices.wordTiming;
    DeliveryQueue::Submission submission;
    submission.projectID = session.exportQueueProjectID();
    submission.outputURL = outputURL;
    submission.origin = choices.origin;
    submission.warnings = selection.warnings;

    CaptionFileInputs inputs;
    inputs.exportSource = stamped(std::move(capture), timeline.id, captionSettings(choices, selection.group.id));
    inputs.data = CaptionFileText::writeCaptionFile(selection.cues, choices.format, wordTiming);
    inputs.cueCount = selection.cues.size();
    inputs.format = choices.format;
    inputs.outputURL = outputURL;
    inputs.overwriteExisting = choices.overwriteExisting;
    inputs.origin = choices.origin;
    inputs.preLandCheck = destinationCheck(outputURL);
    submission.work = DeliveryRuns::captionFile(std::move(inputs));
    return queue.submit(std::move(submission));
}

DeliverySubmission submitProjectPackage(EditorSession& session, const std::filesystem::path& outputURL, bool overwriteExisting,
                                        DeliveryJobOrigin origin, DeliveryQueue& queue) {
    session.captureLiveViewState();
    DeliveryProjectCopy copy;
    copy.project = makeProjectFormat(session.sequenceBook(), session.packagedLUTRelativeByLocalPath);
    copy.project.klavoraFormat = session.projectFormatToWrite();
    session.minimumProjectFormat = std::max(session.minimumProjectFormat, copy.project.klavoraFormat);
    copy.library = session.mediaManifest.value_or(
        nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}, {"folders", nlohmann::json::array()}});
    copy.generationLog = session.generationLog;
    copy.shotCatalog = session.shotCatalogForSave();
    copy.sourcePackage = session.projectURL;
    copy.projectId = session.projectId();
    copy.destination = outputURL;
    copy.replaceExisting = overwriteExisting;
    copy.byAgent = origin == DeliveryJobOrigin::agent;
    copy.destinationCheck = destinationCheck(outputURL);

    DeliveryJob job;
    job.id = makeUuidString();
    job.projectID = session.exportQueueProjectID();
    job.filename = outputURL.filename().string();
    job.source = origin;
    job.outputURL = outputURL;
    job.createdAt = DeliveryJob::Clock::now();
    job.rendersFrames = false;
    const std::string id = job.id;
    return queue.enqueue(std::move(job), copy.work(queue.weak_from_this(), id));
}

DeliverySubmission submitGIF(EditorSession& session, const std::string& timelineId, const std::filesystem::path& outputURL,
                             bool overwriteExisting, DeliveryJobOrigin origin, DeliveryQueue& queue, const ExportBackend& backend) {
    const Timeline& timeline = timelineNamed(session, timelineId);
    auto sources = session.deliverySources();
    DeliveryQueue::Submission submission;
    submission.projectID = session.exportQueueProjectID();
    submission.outputURL = outputURL;
    submission.origin = origin;
    submission.rendersFrames = true;
    GIFInputs inputs;
    inputs.request.timeline = timeline;
    inputs.request.resolver = std::move(sources.resolver);
    inputs.request.absent = std::move(sources.missingMediaRefs);
    inputs.request.outputURL = outputURL;
    inputs.request.overwriteExisting = overwriteExisting;
    inputs.request.preLandCheck = destinationCheck(outputURL);
    inputs.origin = origin;
    submission.work = DeliveryRuns::gif(std::move(inputs), backend);
    return queue.submit(std::move(submission));
}

namespace {

// Captures the edit source of the timeline, then runs `submit` with it while the session lives.
template <typename Submit>
void captureThenSubmit(EditorSession& session, const std::string& timelineId, std::map<std::string, std::string> settings,
                       Submit submit, Completion completion, SourceGuard sourceGuard) {
    std::string id;
    try {
        id = timelineNamed(session, timelineId).id;
    } catch (...) {
        completion(std::nullopt, std::current_exception());
        return;
    }
    std::weak_ptr<EditingSession*> alive = session.lifetime();
    session.captureExportSource(id, std::move(settings), [&session, alive, submit = std::move(submit),
                                                          completion = std::move(completion),
                                                          sourceGuard = std::move(sourceGuard)](ExportSourceCapture capture) {
        if (alive.expired()) {
            completion(std::nullopt, std::make_exception_ptr(std::runtime_error("The project was closed before its export was queued.")));
            return;
        }
        // The completion is called once, outside the try: its own failure is not a refusal of the export.
        std::optional<DeliverySubmission> receipt;
        std::exception_ptr refusal;
        try {
            if (sourceGuard) sourceGuard();
            receipt = submit(session, std::move(capture));
        } catch (...) {
            refusal = std::current_exception();
        }
        completion(std::move(receipt), refusal);
    });
}

}  // namespace

void exportVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                           const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                           Completion completion, SourceGuard sourceGuard) {
    captureThenSubmit(
        session, timelineId, videoSettings(choices),
        [timelineId, choices, outputURL, queue = std::move(queue), backend = std::move(backend)](EditorSession& s, ExportSourceCapture capture) {
            return submitVideoOrTimeline(s, timelineId, choices, outputURL, std::move(capture), *queue, backend);
        },
        std::move(completion), std::move(sourceGuard));
}

void exportAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                 const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                 Completion completion, SourceGuard sourceGuard) {
    captureThenSubmit(
        session, timelineId, audioSettings(choices),
        [timelineId, choices, outputURL, queue = std::move(queue), backend = std::move(backend)](EditorSession& s, ExportSourceCapture capture) {
            return submitAudio(s, timelineId, choices, outputURL, std::move(capture), *queue, backend);
        },
        std::move(completion), std::move(sourceGuard));
}

void exportCaptionFile(EditorSession& session, const std::string& timelineId, CaptionFileDelivery::Selection selection,
                       const CaptionExportChoices& choices, const std::filesystem::path& outputURL,
                       std::shared_ptr<DeliveryQueue> queue, Completion completion, SourceGuard sourceGuard) {
    captureThenSubmit(
        session, timelineId, captionSettings(choices, selection.group.id),
        [timelineId, selection = std::move(selection), choices, outputURL, queue = std::move(queue)](EditorSession& s,
                                                                                                    ExportSourceCapture capture) {
            return submitCaptionFile(s, timelineId, selection, choices, outputURL, std::move(capture), *queue);
        },
        std::move(completion), std::move(sourceGuard));
}

}  // namespace klavora::editor::SessionExports
