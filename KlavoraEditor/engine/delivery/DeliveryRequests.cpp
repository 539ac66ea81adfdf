#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"

#include <algorithm>
#include <array>

namespace klavora::editor {

namespace {

template <class E, std::size_t N>
std::string nameOf(const std::array<std::pair<E, const char*>, N>& table, E value) {
    for (const auto& [candidate, text] : table)
        if (candidate == value) return text;
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const std::string& raw) {
    for (const auto& [candidate, text] : table)
        if (raw == text) return candidate;
    return std::nullopt;
}

constexpr std::array<std::pair<DeliveryArtifact, const char*>, 6> kArtifacts{{
    {DeliveryArtifact::video, "Video"},
    {DeliveryArtifact::audio, "Audio"},
    {DeliveryArtifact::timeline, "Timeline"},
    {DeliveryArtifact::klavoraProject, "Klavora Project"},
    {DeliveryArtifact::captions, "Captions"},
    {DeliveryArtifact::animatedGIF, "Animated GIF"},
}};
constexpr std::array<std::pair<InterchangeFormat, const char*>, 2> kInterchange{{
    {InterchangeFormat::xmeml, "XMEML"},
    {InterchangeFormat::fcpxml, "FCPXML"},
}};
constexpr std::array<std::pair<FCPXMLRevision, const char*>, 5> kRevisions{{
    {FCPXMLRevision::v1_10, "1.10"},
    {FCPXMLRevision::v1_11, "1.11"},
    {FCPXMLRevision::v1_12, "1.12"},
    {FCPXMLRevision::v1_13, "1.13"},
    {FCPXMLRevision::v1_14, "1.14"},
}};
constexpr std::array<std::pair<FCPXMLImporter, const char*>, 2> kImporters{{
    {FCPXMLImporter::resolve, "resolve"},
    {FCPXMLImporter::fcp, "fcp"},
}};

// Clips [lower, upper) to [start, end) and moves it to start at 0; none when nothing is left.
std::optional<std::pair<int64_t, int64_t>> clip(int64_t lower, int64_t upper, int64_t start, int64_t end) {
    const int64_t a = std::max(lower, start);
    const int64_t b = std::min(upper, end);
    if (b <= a) return std::nullopt;
    return std::make_pair(a - start, b - start);
}

CheckRangeList clipList(const CheckRangeList& list, int64_t start, int64_t end) {
    CheckRangeList out;
    for (const auto& range : list)
        if (auto piece = clip(range.lowerBound, range.upperBound, start, end)) out.push_back({piece->first, piece->second});
    return out;
}

std::vector<DeliveryCheckPlan::Use> clipUses(const std::vector<DeliveryCheckPlan::Use>& uses, int64_t start, int64_t end) {
    std::vector<DeliveryCheckPlan::Use> out;
    for (const auto& use : uses)
        if (auto piece = clip(use.startFrame, use.endFrame, start, end)) out.push_back({piece->first, piece->second, use.clipIds});
    return out;
}

}  // namespace

std::string rawValue(DeliveryArtifact artifact) { return nameOf(kArtifacts, artifact); }
std::optional<DeliveryArtifact> deliveryArtifact(const std::string& raw) { return valueOf(kArtifacts, raw); }
std::string rawValue(InterchangeFormat format) { return nameOf(kInterchange, format); }
std::optional<InterchangeFormat> interchangeFormat(const std::string& raw) { return valueOf(kInterchange, raw); }
std::string rawValue(FCPXMLRevision revision) { return nameOf(kRevisions, revision); }
std::optional<FCPXMLRevision> fcpxmlRevision(const std::string& raw) { return valueOf(kRevisions, raw); }
std::string rawValue(FCPXMLImporter importer) { return nameOf(kImporters, importer); }
std::optional<FCPXMLImporter> fcpxmlImporter(const std::string& raw) { return valueOf(kImporters, raw); }
std::string fileExtension(CaptionFileFormat format) { return format == CaptionFileFormat::srt ? "srt" : "vtt"; }

namespace DeliveryRange {

DeliveryCheckPlan restrictPlan(const DeliveryCheckPlan& plan, int64_t start, int64_t end, bool wholeTimeline) {
    if (wholeTimeline) return plan;
    DeliveryCheckPlan out = plan;
    out.totalFrames = end - start;
    if (plan.visible) out.visible = clipList(*plan.visible, start, end);
    out.intendedDark = clipList(plan.intendedDark, start, end);
    out.audible = clipList(plan.audible, start, end);
    out.gaps = clipUses(plan.gaps, start, end);
    out.mediaUses.clear();
    for (const auto& [ref, uses] : plan.mediaUses) {
        auto clipped = clipUses(uses, start, end);
        if (!clipped.empty()) out.mediaUses.emplace(ref, std::move(clipped));
    }
    out.pictureUses.clear();
    for (const auto& [ref, list] : plan.pictureUses) {
        auto clipped = clipList(list, start, end);
        if (!clipped.empty()) out.pictureUses.emplace(ref, std::move(clipped));
    }
    out.missingTimelines = clipUses(plan.missingTimelines, start, end);
    auto keep = [&](const std::set<std::string>& refs) {
        std::set<std::string> kept;
        for (const auto& ref : refs)
            if (out.mediaUses.count(ref)) kept.insert(ref);
        return kept;
    };
    out.missingMedia = keep(plan.missingMedia);
    out.pendingMedia = keep(plan.pendingMedia);
    return out;
}

std::map<std::string, std::string> settingsEntries(int64_t start, int64_t end, bool wholeTimeline) {
    if (wholeTimeline) return {};
    return {{"startFrame", std::to_string(start)}, {"endFrame", std::to_string(end)}};
}

void validate(const Timeline& timeline, const FrameRange& range) {
    if (timeline.fps < 1 || range.start < 0 || range.start >= range.end || range.end > timelineEndFrame(timeline.tracks))
        throw DeliveryRangeInvalid(DeliveryRangeInvalid::kOutsideTimeline);
}

}  // namespace DeliveryRange

}  // namespace klavora::editor
