#include "KlavoraEditor/engine/delivery/DeliveryOutputChoices.h"

namespace klavora::editor {

DeliveryRequestPlan requestPlan(const DeliveryOutputChoices& choices) {
    DeliveryRequestPlan plan;
    plan.destination = choices.destination;
    if (choices.destination == DeliveryArtifact::video) plan.format = deliveryFormat(choices.codec);
    if (choices.destination == DeliveryArtifact::timeline)
        plan.format = choices.timelineFormat == InterchangeFormat::fcpxml ? DeliveryFormat::fcpxml : DeliveryFormat::xml;
    plan.resolution = choices.resolution;
    plan.fcpxmlVersion = choices.fcpxmlVersion;
    plan.fcpxmlTarget = choices.fcpxmlTarget;
    plan.usesXMEMLWarnings = choices.destination == DeliveryArtifact::timeline && choices.timelineFormat == InterchangeFormat::xmeml;
    if (choices.destination == DeliveryArtifact::captions) plan.captionFormat = choices.captionFormat;
    if (choices.destination == DeliveryArtifact::audio) plan.audioFormat = choices.audioFormat;
    return plan;
}

std::string outputExtension(const DeliveryRequestPlan& plan) {
    if (plan.audioFormat) return rawValue(*plan.audioFormat);
    if (plan.captionFormat) return fileExtension(*plan.captionFormat);
    if (plan.destination == DeliveryArtifact::animatedGIF) return "gif";
    if (!plan.format) return "klproject";
    return descriptor(*plan.format).fileExtension;
}

const std::vector<DeliveryArtifact>& allArtifacts() {
    static const std::vector<DeliveryArtifact> all{DeliveryArtifact::video,          DeliveryArtifact::audio,
                                                   DeliveryArtifact::timeline,       DeliveryArtifact::klavoraProject,
                                                   DeliveryArtifact::captions,       DeliveryArtifact::animatedGIF};
    return all;
}

const std::vector<VideoCodec>& allVideoCodecs() {
    static const std::vector<VideoCodec> all{VideoCodec::h264, VideoCodec::h265, VideoCodec::prores, VideoCodec::hdr};
    return all;
}

const std::vector<FCPXMLRevision>& allFCPXMLRevisions() {
    static const std::vector<FCPXMLRevision> all{FCPXMLRevision::v1_10, FCPXMLRevision::v1_11, FCPXMLRevision::v1_12,
                                                 FCPXMLRevision::v1_13, FCPXMLRevision::v1_14};
    return all;
}

std::string title(InterchangeFormat format) {
    const auto extension = descriptor(format == InterchangeFormat::fcpxml ? DeliveryFormat::fcpxml : DeliveryFormat::xml).fileExtension;
    return rawValue(format) + " (." + extension + ")";
}

std::string title(FCPXMLImporter importer) { return importer == FCPXMLImporter::fcp ? "Final Cut Pro" : "DaVinci Resolve"; }

std::string title(CaptionFileFormat format) {
    return std::string(format == CaptionFileFormat::webVTT ? "WebVTT" : "SubRip") + " (." + fileExtension(format) + ")";
}

std::string title(AudioDeliveryFormat format) { return format == AudioDeliveryFormat::m4a ? "M4A" : "WAV"; }

std::string sectionTitle(DeliveryArtifact artifact) {
    return artifact == DeliveryArtifact::klavoraProject ? "Project package" : rawValue(artifact);
}

}  // namespace klavora::editor
