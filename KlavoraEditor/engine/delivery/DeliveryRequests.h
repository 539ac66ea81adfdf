#pragma once
// How a delivery was asked for: the kind of artifact, the interchange formats and their versions,
// the request plan the export panel derives from its choices, the media summary a queued job
// carries, and the frame-range rules every submission and run applies.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

struct Timeline;

// The export panel also offers an animated GIF of the whole timeline after the five others.
enum class DeliveryArtifact { video, audio, timeline, klavoraProject, captions, animatedGIF };
// "Video", "Audio", "Timeline", "Klavora Project", "Captions", "Animated GIF"
std::string rawValue(DeliveryArtifact artifact);
std::optional<DeliveryArtifact> deliveryArtifact(const std::string& raw);

enum class InterchangeFormat { xmeml, fcpxml };
std::string rawValue(InterchangeFormat format);  // "XMEML", "FCPXML"
std::optional<InterchangeFormat> interchangeFormat(const std::string& raw);

enum class FCPXMLRevision { v1_10, v1_11, v1_12, v1_13, v1_14 };
std::string rawValue(FCPXMLRevision revision);  // "1.10" ... "1.14"
std::optional<FCPXMLRevision> fcpxmlRevision(const std::string& raw);

enum class FCPXMLImporter { resolve, fcp };
std::string rawValue(FCPXMLImporter importer);  // "resolve", "fcp"
std::optional<FCPXMLImporter> fcpxmlImporter(const std::string& raw);

enum class CaptionFileFormat { srt, webVTT };
std::string fileExtension(CaptionFileFormat format);  // "srt", "vtt"

struct DeliveryRequestPlan {
    DeliveryArtifact destination = DeliveryArtifact::video;
    std::optional<DeliveryFormat> format;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    FCPXMLRevision fcpxmlVersion = FCPXMLRevision::v1_10;
    FCPXMLImporter fcpxmlTarget = FCPXMLImporter::resolve;
    bool usesXMEMLWarnings = false;
    std::optional<CaptionFileFormat> captionFormat;
    std::optional<AudioDeliveryFormat> audioFormat;
    bool operator==(const DeliveryRequestPlan&) const = default;
};

struct DeliveryMediaDetails {
    std::string format;  // the format's label, such as "H.264"
    std::optional<AudioDeliveryFormat> audioFormat;
    std::optional<FrameRange> range;
    int64_t durationFrames = 0;
    int64_t fps = 0;
    bool operator==(const DeliveryMediaDetails&) const = default;
};

namespace DeliveryRange {
// The plan clipped to [start, end) and re-based to start at frame 0; unchanged for a whole timeline.
DeliveryCheckPlan restrictPlan(const DeliveryCheckPlan& plan, int64_t start, int64_t end, bool wholeTimeline);
// {"startFrame", "endFrame"} in decimal; empty for a whole timeline.
std::map<std::string, std::string> settingsEntries(int64_t start, int64_t end, bool wholeTimeline);
// Throws DeliveryRangeInvalid unless fps >= 1, 0 <= start < end <= the timeline's end frame.
void validate(const Timeline& timeline, const FrameRange& range);
}  // namespace DeliveryRange

}  // namespace klavora::editor
