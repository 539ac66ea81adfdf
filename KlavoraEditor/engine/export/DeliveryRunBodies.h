#pragma once
// The work the delivery queue stores for each kind of job and runs when its turn comes: a video or
// timeline interchange file, an audio file, a caption file, an animated GIF. Each starts on the main
// thread with the job's fresh service, does its delivery on a thread of its own, and leaves the outcome
// in the service (stage, progress, error, report, committed output); it never throws to the queue.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryJob.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"
#include "KlavoraEditor/engine/export/VideoDeliveryTransaction.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

struct VideoOrInterchangeInputs {
    std::optional<ExportSourceCapture> exportSource;
    Timeline timeline;
    AssetResolver resolver;
    TimelineLookup resolveTimeline;
    std::set<std::string> missingMediaRefs;
    std::filesystem::path outputURL;
    DeliveryFormat format = DeliveryFormat::h264;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    FCPXMLRevision fcpxmlVersion = FCPXMLRevision::v1_10;
    FCPXMLImporter fcpxmlTarget = FCPXMLImporter::resolve;
    bool overwriteExisting = false;
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
    std::function<void()> preLandCheck;  // runs on the main thread right before landing
    std::optional<FrameRange> range;
};

struct AudioInputs {
    std::optional<ExportSourceCapture> exportSource;
    AudioDeliveryRequest request;  // its pre-land check runs on the main thread right before landing
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
};

struct CaptionFileInputs {
    std::optional<ExportSourceCapture> exportSource;
    std::string data;
    std::size_t cueCount = 0;
    CaptionFileFormat format = CaptionFileFormat::srt;
    std::filesystem::path outputURL;
    bool overwriteExisting = false;
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
    std::function<void()> preLandCheck;
};

struct GIFInputs {
    AnimatedGIFDeliveryRequest request;  // its pre-land check runs on the main thread right before landing
    DeliveryJobOrigin origin = DeliveryJobOrigin::manual;
};

namespace DeliveryRuns {

DeliveryQueue::Work videoOrInterchange(VideoOrInterchangeInputs inputs, ExportBackend backend);
DeliveryQueue::Work audio(AudioInputs inputs, ExportBackend backend);
DeliveryQueue::Work captionFile(CaptionFileInputs inputs);
DeliveryQueue::Work gif(GIFInputs inputs, ExportBackend backend);

}  // namespace DeliveryRuns

}  // namespace klavora::editor
