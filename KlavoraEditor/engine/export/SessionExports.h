#pragma once
// Exports of an open project's timeline into the delivery queue: the export settings stamped into
// the captured edit source, the job record (warnings, media details, the output check plan) and the
// run body with copies of the session's timeline and media, so later edits never reach a queued job.
// Everything here runs on the main thread; nothing is rendered or written until the queue runs the job.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/CaptionFileDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryJob.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

class EditorSession;

struct VideoExportChoices {
    DeliveryFormat format = DeliveryFormat::h264;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    FCPXMLRevision fcpxmlVersion = FCPXMLRevision::v1_10;
    FCPXMLImporter fcpxmlTarget = FCPXMLImporter::resolve;
    std::optional<FrameRange> range;  // none: the whole timeline
    bool checkOutput = true;          // video only: the output check after the file lands
    bool overwriteExisting = false;
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
};

struct AudioExportChoices {
    AudioDeliveryFormat format = AudioDeliveryFormat::wav;
    std::optional<FrameRange> range;
    bool overwriteExisting = false;
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
};

struct CaptionExportChoices {
    CaptionFileFormat format = CaptionFileFormat::srt;
    bool wordTiming = false;  // WebVTT only: each word's start where the captions carry it
    bool overwriteExisting = false;
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
};

namespace SessionExports {

// The backend the program exports with, installed once at start; callers such as the agent's
// export tools pass it with the shared queue.
ExportBackend& installedBackend();

// The export settings recorded in the source record.
std::map<std::string, std::string> videoSettings(const VideoExportChoices& choices);
std::map<std::string, std::string> audioSettings(const AudioExportChoices& choices);
std::map<std::string, std::string> captionSettings(const CaptionExportChoices& choices, const std::string& groupId);

// Queue one export of `timelineId` (the active timeline when empty) with an already captured edit
// source. Throws DeliveryRangeInvalid, AudioDeliveryError, DeliveryQueueError and std::invalid_argument
// (an unknown timeline) before anything is queued.
DeliverySubmission submitVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                                         const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                                         DeliveryQueue& queue, const ExportBackend& backend);
DeliverySubmission submitAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                               const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                               DeliveryQueue& queue, const ExportBackend& backend);
// A caption file of the selected cues; its bytes are fixed now, so later edits never reach it.
DeliverySubmission submitCaptionFile(EditorSession& session, const std::string& timelineId,
                                     const CaptionFileDelivery::Selection& selection, const CaptionExportChoices& choices,
                                     const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                                     DeliveryQueue& queue);
// A portable package of the whole project (every timeline and the media they use) as a save would
// write it now. Raises the session's minimum project format to the package's, even when the queue
// then refuses the job.
DeliverySubmission submitProjectPackage(EditorSession& session, const std::filesystem::path& outputURL, bool overwriteExisting,
                                        DeliveryJobOrigin origin, DeliveryQueue& queue);
// An animated GIF of the whole timeline (GIFs record no edit source).
DeliverySubmission submitGIF(EditorSession& session, const std::string& timelineId, const std::filesystem::path& outputURL,
                             bool overwriteExisting, DeliveryJobOrigin origin, DeliveryQueue& queue, const ExportBackend& backend);

// The whole road from a caller: captures the edit source with the settings, then submits. The
// completion gets the receipt or the refusal, on the main thread. The session may change while the
// source is captured; `sourceGuard`, when given, runs after the capture and before the submission,
// and refuses (throws) when what was prepared no longer holds.
using Completion = std::function<void(std::optional<DeliverySubmission>, std::exception_ptr)>;
using SourceGuard = std::function<void()>;
void exportVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                           const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                           Completion completion, SourceGuard sourceGuard = {});
void exportAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                 const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                 Completion completion, SourceGuard sourceGuard = {});
void exportCaptionFile(EditorSession& session, const std::string& timelineId, CaptionFileDelivery::Selection selection,
                       const CaptionExportChoices& choices, const std::filesystem::path& outputURL,
                       std::shared_ptr<DeliveryQueue> queue, Completion completion, SourceGuard sourceGuard = {});

}  // namespace SessionExports

}  // namespace klavora::editor
