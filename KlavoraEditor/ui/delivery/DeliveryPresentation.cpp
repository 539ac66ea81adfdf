#include "KlavoraEditor/ui/delivery/DeliveryPresentation.h"

#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klavora::editor {

namespace {

std::string oneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string decimals(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

std::string plural(int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Counts UTF-8 code points so that a cut never splits a character.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::string byteCountText(int64_t bytes) {
    if (bytes < 1000) return bytes == 1 ? "1 byte" : std::to_string(std::max<int64_t>(bytes, 0)) + " bytes";
    const double value = double(bytes);
    if (value < 1e6) return std::to_string(int64_t(std::lround(value / 1e3))) + " KB";
    if (value < 1e9) return decimals(value / 1e6, 1) + " MB";
    if (value < 1e12) return decimals(value / 1e9, 2) + " GB";
    return decimals(value / 1e12, 2) + " TB";
}

std::string estimatedSizeText(int64_t bytes) { return (bytes >= 1 ? "~" : "") + byteCountText(bytes); }

JobStatusAppearance jobStatusAppearance(DeliveryJobStatus status) {
    switch (status) {
    case DeliveryJobStatus::waiting: return {"Waiting", "clock", StatusTint::tertiary};
    case DeliveryJobStatus::preparing: return {"Preparing", std::nullopt, StatusTint::tertiary};
    case DeliveryJobStatus::exporting: return {"Exporting", "arrow.up.circle.fill", StatusTint::accent};
    case DeliveryJobStatus::canceling: return {"Canceling", std::nullopt, StatusTint::tertiary};
    case DeliveryJobStatus::completed: return {"Completed", "checkmark.circle.fill", StatusTint::success};
    case DeliveryJobStatus::failed: return {"Failed", "exclamationmark.circle.fill", StatusTint::error};
    case DeliveryJobStatus::canceled: return {"Canceled", "xmark.circle", StatusTint::muted};
    }
    return {"Waiting", "clock", StatusTint::tertiary};
}

std::optional<std::string> jobMediaLine(const DeliveryJob& job) {
    if (!job.mediaDetails) return std::nullopt;
    const auto& details = *job.mediaDetails;
    return std::string(details.audioFormat ? "Audio" : "Selected Range") + " \u00b7 " + details.format + " \u00b7 " +
           timecodeString(details.durationFrames, details.fps);
}

std::string jobPercentText(double progress) { return std::to_string(int64_t(progress * 100)) + "%"; }

std::optional<JobAction> jobAction(DeliveryJobStatus status) {
    switch (status) {
    case DeliveryJobStatus::waiting: return JobAction{"xmark", "Drop from Queue", JobAction::Kind::cancel};
    case DeliveryJobStatus::preparing:
    case DeliveryJobStatus::exporting: return JobAction{"stop.fill", "Stop Export", JobAction::Kind::cancel};
    case DeliveryJobStatus::canceling: return std::nullopt;
    case DeliveryJobStatus::completed: return JobAction{"folder", "Show in Finder", JobAction::Kind::reveal};
    case DeliveryJobStatus::failed:
    case DeliveryJobStatus::canceled: return JobAction{"xmark", "Dismiss", JobAction::Kind::dismiss};
    }
    return std::nullopt;
}

std::string checkReportSuffix(const DeliveryCheckReport& report) {
    std::string suffix = report.partial ? " (the check stopped early)" : "";
    if (report.integratedLoudness) suffix += " \u00b7 Loudness " + oneDecimal(*report.integratedLoudness) + " LUFS";
    return suffix;
}

std::optional<std::string> checkStatusLine(const DeliveryCheckState& state) {
    if (std::holds_alternative<DeliveryCheckState::Waiting>(state.value)) return "Checking output\u2026";
    if (const auto* running = std::get_if<DeliveryCheckState::Running>(&state.value))
        return "Checking output\u2026 " + std::to_string(int64_t(std::lround(running->progress * 100))) + "%";
    if (std::holds_alternative<DeliveryCheckState::Canceled>(state.value)) return "Output check stopped";
    if (const auto* skipped = std::get_if<DeliveryCheckState::Skipped>(&state.value)) return "Output not checked. " + skipped->reason;
    if (const auto* failed = std::get_if<DeliveryCheckState::Failed>(&state.value)) return "Output check failed. " + failed->reason;
    const auto& report = std::get<DeliveryCheckState::Finished>(state.value).report;
    if (!report.activeFindings().empty()) return std::nullopt;
    return "Output checked, no issues" + checkReportSuffix(report);
}

std::string issueHeaderText(const DeliveryCheckReport& report) {
    return plural(int64_t(report.activeFindings().size()), "issue") + checkReportSuffix(report);
}

std::string issueRangeText(const DeliveryCheckFinding& finding, int64_t fps) {
    std::string text = timecodeString(finding.startFrame, fps);
    if (finding.endFrame - finding.startFrame >= 2) text += " to " + timecodeString(finding.endFrame - 1, fps);
    return text;
}

std::vector<std::string> interchangeNotes(InterchangeFormat format, FCPXMLRevision version) {
    if (format == InterchangeFormat::xmeml)
        return {"Opens in Premiere Pro and DaVinci Resolve (XML import).",
                "Carries edits and keyframes; text, color, and effects stay behind."};
    std::string compatibility;
    switch (version) {
    case FCPXMLRevision::v1_10: compatibility = "DaVinci Resolve 18+, Final Cut Pro 10.6+"; break;
    case FCPXMLRevision::v1_11: compatibility = "DaVinci Resolve 21+, Final Cut Pro 10.7+"; break;
    case FCPXMLRevision::v1_12: compatibility = "DaVinci Resolve 21+, Final Cut Pro 10.8+"; break;
    case FCPXMLRevision::v1_13: compatibility = "DaVinci Resolve 21+, Final Cut Pro 11+"; break;
    case FCPXMLRevision::v1_14: compatibility = "DaVinci Resolve 21+, Final Cut Pro 12+"; break;
    }
    return {"Opens in Final Cut Pro, with a DaVinci Resolve compatibility route.",
            "Carries edits, keyframes, and text; color and effects stay behind.", compatibility};
}

std::string packageMediaText(int64_t entryCount, int64_t bytes) {
    return plural(entryCount, "file") + " \u00b7 " + byteCountText(bytes);
}

std::optional<std::string> missingMediaWarning(int64_t missing) {
    if (missing < 1) return std::nullopt;
    return plural(missing, "media file") + " cannot be found, so they will be left out.";
}

std::string captionGroupTitle(const std::string& firstText, int64_t captionCount) {
    const std::string count = "(" + plural(captionCount, "caption") + ")";
    std::string line = firstText;
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    if (line.empty()) return count;
    auto pieces = characters(line);
    if (pieces.size() > 32) {
        pieces.resize(31);
        pieces.push_back("\u2026");
    }
    std::string cut;
    for (const auto& piece : pieces) cut += piece;
    return "\u201c" + cut + "\u201d " + count;
}

int previewHeight(int64_t width, int64_t height) {
    const double aspect = double(width) / double(height < 1 ? 1 : height);
    const double value = 252.0 / std::max(aspect, 0.2);
    return int(std::lround(std::clamp(value, 142.0, 306.0)));
}

std::vector<std::string> outputFactLines(const Timeline& timeline, const DeliveryOutputChoices& output) {
    std::vector<std::string> lines{timeline.name};
    if (output.destination == DeliveryArtifact::audio) {
        lines.push_back(output.audioFormat == AudioDeliveryFormat::m4a ? "48 kHz \u00b7 Stereo \u00b7 AAC 192 kbps"
                                                                       : "48 kHz \u00b7 Stereo \u00b7 16-bit PCM");
        return lines;
    }
    int64_t width = timeline.width;
    int64_t height = timeline.height;
    if (output.destination == DeliveryArtifact::video) {
        const auto size = outputSize(output.resolution, double(width), double(height));
        width = int64_t(size.first);
        height = int64_t(size.second);
    }
    lines.push_back(std::to_string(width) + " \u00d7 " + std::to_string(height) + " \u00b7 " + std::to_string(timeline.fps) + " fps");
    if (output.destination == DeliveryArtifact::video) lines.push_back(output.codec == VideoCodec::hdr ? "Rec. 2020 HLG" : "Rec. 709 SDR");
    return lines;
}

}  // namespace klavora::editor
