#pragma once
// The export_start arguments read into one request: what to write, where, from which timeline and
// which frames. Plain value work; every bad argument is a ToolRefusal naming it.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/engine/delivery/DeliveryDestinationResolver.h"

#include <optional>
#include <string>

namespace klavora::editor {

struct AgentDeliveryRequest {
    // The mode as the reply names it: "video", "audio", "xml", "fcpxml", "klavora", "srt", "vtt".
    std::string mode = "video";
    AgentDeliveryOutput output;
    DeliveryResolution resolution = DeliveryResolution::matchTimeline;
    std::optional<std::string> fcpxmlTarget;  // fcpxml only: "resolve" or "fcp", checked with the plan
    std::optional<std::string> captionGroupId;  // srt and vtt: none picks the timeline's first group
    bool wordTiming = false;                    // vtt only
    std::optional<std::string> outputPath;
    bool overwriteExisting = false;
    std::optional<std::string> timelineID;
    bool checksOutput = true;
    std::optional<FrameRange> range;
};

namespace AgentDeliveryRequestDecoder {
// Trimmed, lower-cased, without whitespace, "-" and "_": "HEVC 10-bit HDR" -> "hevc10bithdr".
std::string normalizedChoiceText(const std::string& text);
AgentDeliveryRequest decode(const ToolArgs& arguments);
}  // namespace AgentDeliveryRequestDecoder

}  // namespace klavora::editor
