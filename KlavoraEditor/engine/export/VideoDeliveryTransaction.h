#pragma once
// The media deliveries of a timeline: a standard video (H.264, HEVC, ProRes), an HDR video, an
// animated GIF, and the composition an audio delivery renders. Each composes the timeline, writes
// only a staging file beside the destination and lands it at the end (see StagedDelivery), and
// reports what it left out. They run on the delivery's own thread and talk to their run through the
// callbacks.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/composer/ComposedTimeline.h"
#include "KlavoraEditor/engine/composer/CompositionPass.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunCallbacks.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunReport.h"
#include "KlavoraEditor/engine/export/CompositionFramePump.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace klavora::editor {

struct VideoDeliveryRequest {
    Timeline timeline;
    AssetResolver resolver;
    TimelineLookup resolveTimeline;
    DeliveryFormat format = DeliveryFormat::h264;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    std::set<std::string> missingMediaRefs;
    std::filesystem::path outputURL;
    bool overwriteExisting = false;
    std::function<void()> preLandCheck;
    std::optional<FrameRange> previewRange;  // a short range for preview renders (at most 15 seconds)
    std::optional<FrameRange> exportRange;
};

struct AnimatedGIFDeliveryRequest {
    Timeline timeline;
    AssetResolver resolver;
    std::set<std::string> absent;
    std::filesystem::path outputURL;
    bool overwriteExisting = false;
    std::function<void()> preLandCheck;
};

struct PreparedAudioDelivery {
    std::shared_ptr<const platform::media::Composition> composition;
    std::shared_ptr<const platform::media::AudioMix> audioMix;
    DeliveryRunReport report;
};

namespace VideoDelivery {

DeliveryRunReport deliverVideo(const VideoDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                               const ExportBackend& backend);
DeliveryRunReport deliverHDRVideo(const VideoDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                  const ExportBackend& backend);
DeliveryRunReport deliverAnimatedGIF(const AnimatedGIFDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                     const ExportBackend& backend);
PreparedAudioDelivery prepareAudioDelivery(const AudioDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                           const ExportBackend& backend);

// Composes a timeline for a delivery; cancellation through `callbacks` surfaces as TaskCancelled.
ComposedTimeline compose(const Timeline& timeline, platform::media::Size pixelSize, ResolveURL resolveURL,
                         const TimelineLookup& resolveTimeline, const std::set<std::string>& missing,
                         bool exactAudioEnvelopes, const DeliveryRunCallbacks& callbacks, const ExportBackend& backend);
// Media reference to file, from the resolver's table (no look at the disk).
ResolveURL mediaURLTable(const AssetResolver& resolver);
// The upright picture size of a written movie; none when it cannot be read or has no picture.
std::optional<std::pair<double, double>> readDeliveredPictureSize(const std::filesystem::path& url, const ExportBackend& backend);
// Throws DeliveryRangeInvalid with the export range message.
void checkExportRange(const Timeline& timeline, const FrameRange& range);
DeliveryRunReport reportOf(const ComposedTimeline& composed, double width, double height);
// What the frame pump and the writers read of a composition, over the whole timeline or a range.
CompositionRender renderOf(const ComposedTimeline& composed, const ExportBackend& backend, double width, double height, int64_t fps,
                           const std::optional<FrameRange>& range);

}  // namespace VideoDelivery

}  // namespace klavora::editor
