#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"

#include <array>
#include <cmath>

namespace klavora::editor {

using platform::media::Container;

DeliveryFormatDescriptor descriptor(DeliveryFormat format) {
    switch (format) {
    case DeliveryFormat::h264: return {VideoCodec::h264, "mp4", Container::mp4, "H.264"};
    case DeliveryFormat::h265: return {VideoCodec::h265, "mp4", Container::mp4, "H.265"};
    case DeliveryFormat::prores: return {VideoCodec::prores, "mov", Container::mov, "ProRes"};
    case DeliveryFormat::xml: return {std::nullopt, "xml", std::nullopt, "XML"};
    case DeliveryFormat::fcpxml: return {std::nullopt, "fcpxml", std::nullopt, "FCPXML"};
    case DeliveryFormat::hevcHDR: return {VideoCodec::hdr, "mov", Container::mov, "HEVC 10-bit HDR"};
    }
    return {};
}

namespace {

constexpr std::array<std::pair<DeliveryFormat, const char*>, 6> kFormatNames{{
    {DeliveryFormat::h264, "h264"},
    {DeliveryFormat::h265, "h265"},
    {DeliveryFormat::prores, "prores"},
    {DeliveryFormat::xml, "xml"},
    {DeliveryFormat::fcpxml, "fcpxml"},
    {DeliveryFormat::hevcHDR, "hevcHDR"},
}};

// Nearest whole number, halves away from zero; then down to even, at least 2.
double evenSide(double value) {
    double rounded = std::round(value);
    double even = rounded - std::fmod(rounded, 2.0);
    return even < 2 ? 2 : even;
}

}  // namespace

std::string caseName(DeliveryFormat format) {
    for (const auto& [value, name] : kFormatNames)
        if (value == format) return name;
    return {};
}

std::string formatKey(DeliveryFormat format) { return format == DeliveryFormat::hevcHDR ? "hevc_hdr" : caseName(format); }

std::optional<DeliveryFormat> deliveryFormat(const std::string& name) {
    for (const auto& [value, text] : kFormatNames)
        if (name == text) return value;
    return std::nullopt;
}

std::string rawValue(DeliveryResolution resolution) {
    switch (resolution) {
    case DeliveryResolution::r720p: return "720p";
    case DeliveryResolution::r1080p: return "1080p";
    case DeliveryResolution::r1440p: return "2K";
    case DeliveryResolution::r4k: return "4K";
    case DeliveryResolution::matchTimeline: return "Same as Timeline";
    }
    return {};
}

std::optional<DeliveryResolution> deliveryResolution(const std::string& raw) {
    for (const DeliveryResolution value : allResolutions())
        if (rawValue(value) == raw) return value;
    return std::nullopt;
}

std::string label(DeliveryResolution resolution) {
    return resolution == DeliveryResolution::r1440p ? "1440p" : rawValue(resolution);
}

std::string resolutionKey(DeliveryResolution resolution) {
    switch (resolution) {
    case DeliveryResolution::r720p: return "720p";
    case DeliveryResolution::r1080p: return "1080p";
    case DeliveryResolution::r1440p: return "2k";
    case DeliveryResolution::r4k: return "4k";
    case DeliveryResolution::matchTimeline: return "match_timeline";
    }
    return {};
}

const std::vector<DeliveryResolution>& allResolutions() {
    static const std::vector<DeliveryResolution> all = {DeliveryResolution::r720p, DeliveryResolution::r1080p,
                                                        DeliveryResolution::r1440p, DeliveryResolution::r4k,
                                                        DeliveryResolution::matchTimeline};
    return all;
}

std::pair<double, double> outputSize(DeliveryResolution resolution, double width, double height) {
    if (resolution == DeliveryResolution::matchTimeline) return {evenSide(width), evenSide(height)};
    const double shortSide = width > height ? height : width;
    if (!(shortSide > 0)) return {width, height};
    double target = 1080;
    switch (resolution) {
    case DeliveryResolution::r720p: target = 720; break;
    case DeliveryResolution::r1080p: target = 1080; break;
    case DeliveryResolution::r1440p: target = 1440; break;
    case DeliveryResolution::r4k: target = 2160; break;
    case DeliveryResolution::matchTimeline: break;
    }
    const double factor = target / shortSide;
    return {evenSide(width * factor), evenSide(height * factor)};
}

std::string rawValue(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264: return "H.264";
    case VideoCodec::h265: return "H.265";
    case VideoCodec::prores: return "ProRes";
    case VideoCodec::hdr: return "HEVC 10-bit HDR";
    }
    return {};
}

std::optional<VideoCodec> videoCodec(const std::string& raw) {
    for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::h265, VideoCodec::prores, VideoCodec::hdr})
        if (rawValue(codec) == raw) return codec;
    return std::nullopt;
}

DeliveryFormat deliveryFormat(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264: return DeliveryFormat::h264;
    case VideoCodec::h265: return DeliveryFormat::h265;
    case VideoCodec::prores: return DeliveryFormat::prores;
    case VideoCodec::hdr: return DeliveryFormat::hevcHDR;
    }
    return DeliveryFormat::h264;
}

std::string containerLabel(VideoCodec codec) {
    return descriptor(deliveryFormat(codec)).fileType == Container::mp4 ? "MPEG-4 (.mp4)" : "QuickTime (.mov)";
}

}  // namespace klavora::editor
