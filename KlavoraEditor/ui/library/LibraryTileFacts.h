#pragma once
// The short facts a library tile shows under its picture, the ring drawn around it, and the
// texts of the panel that are worked out from the library (status line, view menu description).

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QColor>

#include <optional>
#include <string>

namespace klavora::editor::libraryui {

struct LibraryTileFacts {
    std::string glyph;
    QColor tint;
    std::string kind;
    std::optional<std::string> detail;
    std::optional<std::string> dimensions;
    std::optional<std::string> status;
    std::optional<std::string> alert;
    std::string alertGlyph = "exclamationmark.triangle.fill";
    bool operator==(const LibraryTileFacts&) const = default;
};

enum class LibraryCardRing { none, pointed, selected, target, alert };

// The accessibility value of a tile built on the shared scaffold (folders, timelines).
std::string scaffoldAccessibilityValue(const LibraryTileFacts& facts, bool isOpenTimeline, bool isSelected);

// ---- Media items ----
QColor kindTint(MediaKind kind);
std::string kindGlyph(MediaKind kind);
// "%02d:%02d" of whole minutes (not capped) and seconds, truncated; none for a duration that is
// not a finite positive number of seconds.
std::optional<std::string> truncatedDuration(double seconds);
LibraryTileFacts assetFacts(const LibraryAsset& asset, bool mediaUnavailable);
std::string assetAccessibilityValue(const LibraryAsset& asset, const LibraryTileFacts& facts, bool mediaUnavailable,
                                    bool used, bool selected);

enum class SwapState { nonePending, eligible, ineligible };
SwapState swapState(const EditorSession& session, const LibraryAsset& asset);
LibraryCardRing assetRing(const EditorSession& session, const LibraryAsset& asset, bool hovering);

// ---- Folders ----
// "Empty", "1 item", "<n> items".
std::string folderItemCountText(int64_t count);
LibraryTileFacts folderFacts(int64_t childCount);
LibraryTileFacts timelineFacts(const Timeline& timeline);

// ---- Panel texts ----
// "3 of 12 selected".
std::string selectionCountText(std::size_t selected, std::size_t total);
// The summed duration as "%02d:%02d", rounded half away from zero; none for a sum not above zero.
std::optional<std::string> selectionDurationText(double seconds);
// "Media view: Grid, Flat".
std::string mediaViewDescription(bool list, const std::string& browseStyleTitle);

}  // namespace klavora::editor::libraryui
