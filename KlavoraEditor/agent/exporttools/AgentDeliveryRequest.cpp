#include "KlavoraEditor/agent/exporttools/AgentDeliveryRequest.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace klavora::editor::AgentDeliveryRequestDecoder {

namespace {

struct RangeArguments {
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"startFrame", "endFrame"};
        return keys;
    }
    static RangeArguments decode(const StrictObject& object) {
        return {object.required<std::int64_t>("startFrame"), object.required<std::int64_t>("endFrame")};
    }
};

struct StartArguments {
    std::optional<std::string> mode, codec, resolution, outputPath;
    std::optional<bool> overwrite;
    std::optional<std::string> fcpxmlTarget, timelineId, captionGroupId;
    std::optional<bool> wordTiming, check;
    std::optional<std::string> audioFormat;
    std::optional<RangeArguments> range;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"mode",       "codec",          "resolution", "outputPath",
                                                   "overwrite",  "fcpxmlTarget",   "timelineId", "captionGroupId",
                                                   "wordTiming", "check",          "audioFormat", "range"};
        return keys;
    }
    static StartArguments decode(const StrictObject& object) {
        return {object.optional<std::string>("mode"),         object.optional<std::string>("codec"),
                object.optional<std::string>("resolution"),   object.optional<std::string>("outputPath"),
                object.optional<bool>("overwrite"),           object.optional<std::string>("fcpxmlTarget"),
                object.optional<std::string>("timelineId"),   object.optional<std::string>("captionGroupId"),
                object.optional<bool>("wordTiming"),          object.optional<bool>("check"),
                object.optional<std::string>("audioFormat"),  object.optional<RangeArguments>("range")};
    }
};

template <class Value>
std::optional<Value> lookUp(const std::map<std::string, Value>& table, const std::string& sent) {
    auto it = table.find(normalizedChoiceText(sent));
    return it == table.end() ? std::nullopt : std::optional<Value>(it->second);
}

std::string parseMode(const std::optional<std::string>& sent) {
    if (!sent) return "video";
    static const std::map<std::string, std::string> modes = {
        {"video", "video"}, {"audio", "audio"}, {"xml", "xml"},     {"fcpxml", "fcpxml"}, {"klavora", "klavora"},
        {"srt", "srt"},     {"vtt", "vtt"},     {"subrip", "srt"}, {"webvtt", "vtt"}};
    if (auto mode = lookUp(modes, *sent)) return *mode;
    throw ToolRefusal("export_start.mode '" + *sent + "' is not one of: video, audio, xml, fcpxml, klavora, srt, vtt.");
}

DeliveryFormat parseCodec(const std::optional<std::string>& sent) {
    if (!sent) return DeliveryFormat::h264;
    static const std::map<std::string, DeliveryFormat> codecs = {
        {"h.264", DeliveryFormat::h264},        {"h264", DeliveryFormat::h264},      {"h.265", DeliveryFormat::h265},
        {"h265", DeliveryFormat::h265},         {"hevc", DeliveryFormat::h265},      {"prores", DeliveryFormat::prores},
        {"hevc10bithdr", DeliveryFormat::hevcHDR}, {"hevchdr", DeliveryFormat::hevcHDR}, {"hdr", DeliveryFormat::hevcHDR}};
    if (auto codec = lookUp(codecs, *sent)) return *codec;
    throw ToolRefusal("export_start.codec '" + *sent + "' is not one of: H.264, H.265, ProRes, HEVC 10-bit HDR.");
}

DeliveryResolution parseResolution(const std::optional<std::string>& sent) {
    if (!sent) return DeliveryResolution::matchTimeline;
    static const std::map<std::string, DeliveryResolution> resolutions = {
        {"720p", DeliveryResolution::r720p},  {"1080p", DeliveryResolution::r1080p},
        {"1440p", DeliveryResolution::r1440p}, {"2k", DeliveryResolution::r1440p},
        {"4k", DeliveryResolution::r4k},      {"sameastimeline", DeliveryResolution::matchTimeline},
        {"matchtimeline", DeliveryResolution::matchTimeline}};
    if (auto resolution = lookUp(resolutions, *sent)) return *resolution;
    throw ToolRefusal("export_start.resolution '" + *sent + "' is not one of: 720p, 1080p, 1440p, 4K, Same as Timeline.");
}

AudioDeliveryFormat parseAudioFormat(const std::optional<std::string>& sent) {
    if (!sent) return AudioDeliveryFormat::wav;
    static const std::map<std::string, AudioDeliveryFormat> formats = {{"wav", AudioDeliveryFormat::wav},
                                                                       {"m4a", AudioDeliveryFormat::m4a}};
    if (auto format = lookUp(formats, *sent)) return *format;
    throw ToolRefusal("export_start.audioFormat '" + *sent +
                      "' is not supported. Choose WAV or M4A; MP3 encoding is not available.");
}

void refuseUnless(bool allowed, bool sent, const std::string& key, const std::string& where) {
    if (sent && !allowed) throw ToolRefusal("export_start: " + key + " applies only when mode is " + where + ".");
}

}  // namespace

std::string normalizedChoiceText(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (!std::isspace(c) && c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

AgentDeliveryRequest decode(const ToolArgs& arguments) {
    const auto sent = decodeStrictToolArguments<StartArguments>(arguments, "export_start");
    AgentDeliveryRequest request;
    request.mode = parseMode(sent.mode);
    const std::string& mode = request.mode;
    if (auto range = arguments.find("range"); range != arguments.end() && range->is_object())
        rejectUnknownToolArguments(*range, RangeArguments::strictKeys(), "export_start.range");

    refuseUnless(mode == "video", sent.codec.has_value(), "codec", "video");
    refuseUnless(mode == "video", sent.resolution.has_value(), "resolution", "video");
    const bool captions = mode == "srt" || mode == "vtt";
    if (captions) {
        refuseUnless(false, sent.fcpxmlTarget.has_value(), "fcpxmlTarget", "fcpxml");
        refuseUnless(mode == "vtt", sent.wordTiming.has_value(), "wordTiming", "vtt");
    } else {
        refuseUnless(false, sent.captionGroupId.has_value(), "captionGroupId", "srt or vtt");
        refuseUnless(false, sent.wordTiming.has_value(), "wordTiming", "vtt");
    }
    refuseUnless(mode == "video", sent.check.has_value(), "check", "video");
    refuseUnless(mode == "audio", sent.audioFormat.has_value(), "audioFormat", "audio");
    if (sent.range) {
        refuseUnless(mode == "video" || mode == "audio", true, "range", "video or audio");
        if (sent.range->startFrame < 0 || sent.range->startFrame >= sent.range->endFrame)
            throw ToolRefusal("export_start.range must have 0 <= startFrame < endFrame; endFrame is excluded.");
        request.range = FrameRange{sent.range->startFrame, sent.range->endFrame};
    }

    using Kind = AgentDeliveryOutput::Kind;
    if (mode == "video") {
        request.output.kind = Kind::video;
        request.output.videoFormat = parseCodec(sent.codec);
        request.resolution = parseResolution(sent.resolution);
    } else if (mode == "audio") {
        request.output.kind = Kind::audio;
        request.output.audioFormat = parseAudioFormat(sent.audioFormat);
    } else if (mode == "xml") {
        request.output.kind = Kind::xmeml;
    } else if (mode == "fcpxml") {
        request.output.kind = Kind::fcpxml;
        request.fcpxmlTarget = sent.fcpxmlTarget;
    } else if (mode == "klavora") {
        request.output.kind = Kind::projectPackage;
    } else {
        request.output.kind = Kind::captions;
        request.output.captionFormat = mode == "srt" ? CaptionFileFormat::srt : CaptionFileFormat::webVTT;
        request.captionGroupId = sent.captionGroupId;
        request.wordTiming = mode == "vtt" && sent.wordTiming.value_or(false);
    }
    request.outputPath = sent.outputPath;
    request.timelineID = sent.timelineId;
    // A file that already exists is replaced only when the agent asks for it.
    request.overwriteExisting = sent.overwrite.value_or(false);
    request.checksOutput = sent.check.value_or(true);
    return request;
}

}  // namespace klavora::editor::AgentDeliveryRequestDecoder
