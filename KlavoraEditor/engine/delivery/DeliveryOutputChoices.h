#pragma once
// What the export panel lets the user choose about an output, the request plan those choices make,
// the file extension of that plan and the titles the panel's menus show. Pure values and functions.

#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// Each field is independent: a choice made for one destination is still there when the user comes back.
struct DeliveryOutputChoices {
    DeliveryArtifact destination = DeliveryArtifact::video;
    InterchangeFormat timelineFormat = InterchangeFormat::xmeml;
    FCPXMLRevision fcpxmlVersion = FCPXMLRevision::v1_10;
    FCPXMLImporter fcpxmlTarget = FCPXMLImporter::resolve;
    VideoCodec codec = VideoCodec::h264;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    CaptionFileFormat captionFormat = CaptionFileFormat::srt;
    AudioDeliveryFormat audioFormat = AudioDeliveryFormat::wav;
    std::optional<std::string> pickedCaptionGroupId;
    bool wordTiming = false;
    bool operator==(const DeliveryOutputChoices&) const = default;
};

// The range, the name, the caption group and word timing are not part of the plan.
DeliveryRequestPlan requestPlan(const DeliveryOutputChoices& choices);
// "wav"/"m4a", "srt"/"vtt", "gif", "klproject" without a format, else the format's extension.
std::string outputExtension(const DeliveryRequestPlan& plan);

// Menu values in menu order and their titles.
const std::vector<DeliveryArtifact>& allArtifacts();
const std::vector<VideoCodec>& allVideoCodecs();
const std::vector<FCPXMLRevision>& allFCPXMLRevisions();
std::string title(InterchangeFormat format);       // "XMEML (.xml)", "FCPXML (.fcpxml)"
std::string title(FCPXMLImporter importer);        // "DaVinci Resolve", "Final Cut Pro"
std::string title(CaptionFileFormat format);       // "SubRip (.srt)", "WebVTT (.vtt)"
std::string title(AudioDeliveryFormat format);     // "WAV", "M4A"
// The section heading of a destination: "Video", "Audio", "Timeline", "Project package", "Captions".
std::string sectionTitle(DeliveryArtifact artifact);

}  // namespace klavora::editor
