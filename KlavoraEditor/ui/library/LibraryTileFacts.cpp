#include "KlavoraEditor/ui/library/LibraryTileFacts.h"

#include "KlavoraEditor/ui/library/LibraryPalette.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace klavora::editor::libraryui {
namespace {

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out.append(", ");
        out.append(part);
    }
    return out;
}

std::string minutesAndSeconds(long long total) {
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

std::string sizeText(int64_t width, int64_t height) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld\u00D7%lld", static_cast<long long>(width), static_cast<long long>(height));
    return text;
}

}  // namespace

std::string scaffoldAccessibilityValue(const LibraryTileFacts& facts, bool isOpenTimeline, bool isSelected) {
    std::vector<std::string> parts{facts.kind};
    if (facts.detail) parts.push_back(*facts.detail);
    if (facts.dimensions && facts.dimensions != facts.detail) parts.push_back(*facts.dimensions);
    if (isOpenTimeline) parts.push_back("Open in the sequence");
    if (isSelected) parts.push_back("Selected");
    return joined(parts);
}

QColor kindTint(MediaKind kind) {
    switch (kind) {
    case MediaKind::audio: return palette::audioTint();
    case MediaKind::image: return palette::imageTint();
    case MediaKind::text: return palette::textTint();
    case MediaKind::sequence: return palette::selectionTint();
    case MediaKind::video:
    case MediaKind::retiredAnimation: return palette::videoTint();
    }
    return palette::videoTint();
}

std::string kindGlyph(MediaKind kind) {
    switch (kind) {
    case MediaKind::video: return "film";
    case MediaKind::audio: return "speaker.wave.2";
    case MediaKind::image: return "photo.artframe";
    case MediaKind::text: return "textformat";
    case MediaKind::retiredAnimation: return "scribble.variable";
    case MediaKind::sequence: return "movieclapper";
    }
    return "film";
}

namespace {

std::string kindWord(MediaKind kind) {
    switch (kind) {
    case MediaKind::audio: return "Audio";
    case MediaKind::image: return "Image";
    case MediaKind::text: return "Text";
    default: return "Video";
    }
}

std::optional<std::string> stageLabel(LibraryAsset::GenerationStage stage) {
    switch (stage) {
    case LibraryAsset::GenerationStage::preparing: return "Preparing\u2026";
    case LibraryAsset::GenerationStage::generating: return "Generating\u2026";
    case LibraryAsset::GenerationStage::downloading: return "Downloading\u2026";
    case LibraryAsset::GenerationStage::rendering: return "Rendering\u2026";
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> truncatedDuration(double seconds) {
    // Indefinite or absurd lengths show no duration rather than a wrapped number.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds >= 1e15) return std::nullopt;
    return minutesAndSeconds(static_cast<long long>(std::trunc(seconds)));
}

LibraryTileFacts assetFacts(const LibraryAsset& asset, bool mediaUnavailable) {
    LibraryTileFacts facts;
    facts.glyph = kindGlyph(asset.type);
    facts.tint = kindTint(asset.type);
    facts.kind = kindWord(asset.type);
    const bool sized = asset.sourceWidth && asset.sourceHeight;
    if (asset.type == MediaKind::video || asset.type == MediaKind::audio) facts.detail = truncatedDuration(asset.durationSeconds);
    if (!facts.detail && asset.type == MediaKind::image && sized)
        facts.detail = sizeText(*asset.sourceWidth, *asset.sourceHeight);
    if (asset.type != MediaKind::audio && sized && *asset.sourceWidth > 0 && *asset.sourceHeight > 0)
        facts.dimensions = sizeText(*asset.sourceWidth, *asset.sourceHeight);
    facts.status = stageLabel(asset.generationStatus);
    if (asset.generationStatus == LibraryAsset::GenerationStage::none && mediaUnavailable) {
        facts.alert = "Offline";
    } else if (asset.generationStatus == LibraryAsset::GenerationStage::failed) {
        facts.alert = "Failed";
        facts.alertGlyph = "exclamationmark.circle.fill";
    }
    return facts;
}

std::string assetAccessibilityValue(const LibraryAsset& asset, const LibraryTileFacts& facts, bool mediaUnavailable,
                                    bool used, bool selected) {
    std::vector<std::string> parts;
    if (asset.generationStatus == LibraryAsset::GenerationStage::none && mediaUnavailable) parts.push_back("Media offline");
    if (facts.status) parts.push_back(*facts.status);
    parts.emplace_back(mediaKindString(asset.type));
    if (facts.detail) parts.push_back(*facts.detail);
    if (facts.dimensions && facts.dimensions != facts.detail) parts.push_back(*facts.dimensions);
    if (used) parts.push_back("In the open timeline");
    if (selected) parts.push_back("Selected");
    return joined(parts);
}

SwapState swapState(const EditorSession& session, const LibraryAsset& asset) {
    if (!session.pendingSwapClipId()) return SwapState::nonePending;
    const auto clip = session.pendingSwapClip();
    if (!clip) return SwapState::ineligible;
    return clip->mediaType == asset.type ? SwapState::eligible : SwapState::ineligible;
}

LibraryCardRing assetRing(const EditorSession& session, const LibraryAsset& asset, bool hovering) {
    const bool offline =
        asset.generationStatus == LibraryAsset::GenerationStage::none && session.isMediaUnavailable(asset.id);
    const SwapState swap = swapState(session, asset);
    if (swap != SwapState::nonePending) {
        if (swap == SwapState::eligible && hovering) return offline ? LibraryCardRing::alert : LibraryCardRing::target;
        return LibraryCardRing::none;
    }
    if (offline) return LibraryCardRing::alert;
    if (session.selectedMediaAssetIds().count(asset.id)) return LibraryCardRing::selected;
    return LibraryCardRing::none;
}

std::string folderItemCountText(int64_t count) {
    if (count == 0) return "Empty";
    if (count == 1) return "1 item";
    char text[40];
    std::snprintf(text, sizeof text, "%lld items", static_cast<long long>(count));
    return text;
}

LibraryTileFacts folderFacts(int64_t childCount) {
    LibraryTileFacts facts;
    facts.glyph = "folder.fill";
    facts.tint = palette::systemAccent();
    facts.kind = "Folder";
    facts.detail = folderItemCountText(childCount);
    return facts;
}

LibraryTileFacts timelineFacts(const Timeline& timeline) {
    LibraryTileFacts facts;
    facts.glyph = "film.stack";
    facts.tint = palette::selectionTint();
    facts.kind = "Timeline";
    int64_t end = 0;
    for (const Track& track : timeline.tracks)
        for (const Clip& clip : track.clips) end = std::max(end, clip.startFrame + clip.durationFrames);
    if (timeline.fps > 0 && end > 0) facts.detail = truncatedDuration(double(end) / double(timeline.fps));
    if (timeline.width > 0 && timeline.height > 0) facts.dimensions = sizeText(timeline.width, timeline.height);
    return facts;
}

std::string selectionCountText(std::size_t selected, std::size_t total) {
    char text[64];
    std::snprintf(text, sizeof text, "%zu of %zu selected", selected, total);
    return text;
}

std::optional<std::string> selectionDurationText(double seconds) {
    if (!(seconds > 0)) return std::nullopt;
    if (!std::isfinite(seconds) || seconds >= 1e15) return std::string("--:--");
    return minutesAndSeconds(static_cast<long long>(std::round(seconds)));
}

std::string mediaViewDescription(bool list, const std::string& browseStyleTitle) {
    std::string text = list ? "Media view: List, " : "Media view: Grid, ";
    text.append(browseStyleTitle);
    return text;
}

}  // namespace klavora::editor::libraryui
