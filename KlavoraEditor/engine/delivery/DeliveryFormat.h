#pragma once
// What a delivery produces: the kind of output file (a video codec in a container, or a timeline
// interchange file), the output picture size relative to the timeline, and the codec choices the
// export panel offers.

#include "platform/media/movie_writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

enum class DeliveryFormat { h264, h265, prores, xml, fcpxml, hevcHDR };
enum class VideoCodec { h264, h265, prores, hdr };

struct DeliveryFormatDescriptor {
    std::optional<VideoCodec> codec;  // none for the interchange formats
    std::string fileExtension;
    std::optional<platform::media::Container> fileType;  // none for the interchange formats
    std::string label;
};

DeliveryFormatDescriptor descriptor(DeliveryFormat format);
// The case name ("h264", "hevcHDR") and the usage-event key ("h264", "hevc_hdr").
std::string caseName(DeliveryFormat format);
std::string formatKey(DeliveryFormat format);
std::optional<DeliveryFormat> deliveryFormat(const std::string& caseName);

enum class DeliveryResolution { r720p, r1080p, r1440p, r4k, matchTimeline };

// "720p", "1080p", "2K", "4K", "Same as Timeline": what is stored and compared.
std::string rawValue(DeliveryResolution resolution);
std::optional<DeliveryResolution> deliveryResolution(const std::string& raw);
// What is shown: "1440p" for the raw value "2K".
std::string label(DeliveryResolution resolution);
// "720p", "1080p", "2k", "4k", "match_timeline" (usage events).
std::string resolutionKey(DeliveryResolution resolution);
const std::vector<DeliveryResolution>& allResolutions();
// The rendered picture size for a timeline size: the short side scaled to the target (also upward),
// each side rounded and made even (at least 2); Same as Timeline only rounds and makes even.
std::pair<double, double> outputSize(DeliveryResolution resolution, double width, double height);

std::string rawValue(VideoCodec codec);  // "H.264", "H.265", "ProRes", "HEVC 10-bit HDR"
std::optional<VideoCodec> videoCodec(const std::string& raw);
DeliveryFormat deliveryFormat(VideoCodec codec);
std::string containerLabel(VideoCodec codec);  // "MPEG-4 (.mp4)" or "QuickTime (.mov)"

}  // namespace klavora::editor
