#pragma once
// Exports of an open project's timeline into the delivery queue: the export settings stamped into
// the captured edit source, the job record (warnings, media details, the output check plan) and the
// run body with copies of the session's timeline and media, so later edits never reach a queued job.
// Everything here runs on the main thread; nothing is rendered or written until the queue runs the job.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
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

namespace SessionExports {

// The backend the program exports with, installed once at start; callers such as the agent's
// export tools pass it with the shared queue.
ExportBackend& installedBackend();

// The export settings recorded in the source record.
std::map<std::string, std::string> videoSettings(const VideoExportChoices& choices);
std::map<std::string, std::string> audioSettings(const AudioExportChoices& choices);

// Queue one export of `timelineId` (the active timeline when empty) with an already captured edit
// source. Throws DeliveryRangeInvalid, AudioDeliveryError, DeliveryQueueError and std::invalid_argument
// (an unknown timeline) before anything is queued.
DeliverySubmission submitVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                                         const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                                         DeliveryQueue& queue, const ExportBackend& backend);
DeliverySubmission submitAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                               const std::filesystem::path& outputURL, std::optional<ExportSourceCapture> capture,
                               DeliveryQueue& queue, const ExportBackend& backend);
// An animated GIF of the whole timeline (GIFs record no edit source).
DeliverySubmission submitGIF(EditorSession& session, const std::string& timelineId, const std::filesystem::path& outputURL,
                             bool overwriteExisting, DeliveryJobOrigin origin, DeliveryQueue& queue, const ExportBackend& backend);

// The whole road from a caller: captures the edit source with the settings, then submits. The
// completion gets the receipt or the refusal, on the main thread.
using Completion = std::function<void(std::optional<DeliverySubmission>, std::exception_ptr)>;
void exportVideoOrTimeline(EditorSession& session, const std::string& timelineId, const VideoExportChoices& choices,
                           const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                           Completion completion);
void exportAudio(EditorSession& session, const std::string& timelineId, const AudioExportChoices& choices,
                 const std::filesystem::path& outputURL, std::shared_ptr<DeliveryQueue> queue, ExportBackend backend,
                 Completion completion);

}  // namespace SessionExports

}  // namespace klavora::editor
