#pragma once
// What the media library panel shows and where it is: the view state of the panel (presentation,
// ordering, filters, search, browse style, the folder shown) with the navigation between folders
// and the lists of tiles each browse style and the search results lay out. Reads the session; the
// navigation writes only the selection, the scroll target and the request values the panel owns.
// Main thread only.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::libraryui {

enum class Presentation { grid, list };
enum class BrowseStyle { folder, flat, grouped };
enum class Ordering { name, dateAdded, duration, type };

inline constexpr const char* kPresentationKey = "libraryPresentation";
inline constexpr const char* kFolderTilePrefix = "folder-";
inline constexpr const char* kTimelineTilePrefix = "timeline-";

// "list" gives the list presentation; any other text, or none, the grid.
Presentation storedLibraryPresentation(const UserDefaults& defaults);
std::string presentationRawValue(Presentation presentation);
std::optional<Presentation> presentationFromRaw(const std::string& raw);

struct GridMetrics {
    int columns = 1;
    double tileWidth = 0;
    double spacing = 12;
    bool operator==(const GridMetrics&) const = default;
};
// Columns and gaps fill the width less the 10-point insets; one minimum tile wide at the least.
GridMetrics gridMetrics(double width, double thumbnailSize);
// The list presentation is one column of rows 2 points apart.
GridMetrics layoutMetrics(double width, Presentation presentation, double thumbnailSize);

// The card sizes the menu offers, in points.
struct TileSizeStep {
    const char* raw;
    const char* title;
    double points;
};
inline constexpr TileSizeStep kTileSizeSteps[] = {
    {"small", "Small", 80}, {"medium", "Medium", 110}, {"large", "Large", 150}, {"xlarge", "Extra Large", 200}};

struct CrumbEntry {
    std::optional<std::string> folderId;  // none: the library root
    std::string name;
    std::string identity() const { return folderId.value_or("__root__"); }
    bool operator==(const CrumbEntry&) const = default;
};

// One tile of a grid: a folder, a timeline or a media item.
struct BrowserTile {
    enum class Kind { folder, timeline, asset };
    Kind kind = Kind::asset;
    LibraryFolder folder;
    std::string timelineId;
    std::string timelineName;
    std::shared_ptr<LibraryAsset> asset;
    // "folder-<id>", "timeline-<id>", or the media item's id.
    std::string id() const;
};

// A section of the grouped style: the root ("" key, title "Library") or one folder at any depth.
struct GroupSection {
    std::string key;
    std::optional<std::string> folderId;
    std::string title;  // the folder path, names joined with " / "
    std::vector<BrowserTile> tiles;
};

// Locale-aware comparison with letter case ignored and accents kept, no numeric runs.
int compareNames(const std::string& a, const std::string& b);
bool containsIgnoringCase(const std::string& name, const std::string& query);

class LibraryBrowserState {
public:
    explicit LibraryBrowserState(EditorSession& session);

    EditorSession& session;
    Presentation presentation = Presentation::grid;
    Ordering ordering = Ordering::dateAdded;
    std::set<MediaKind> typeFilter;
    std::string searchQuery;
    double thumbnailSize = 80;
    BrowseStyle browseStyle = BrowseStyle::flat;
    std::optional<std::string> currentFolderId;
    std::optional<BrowseStyle> styleBeforeFolderDive;
    std::optional<std::string> folderRenameTarget;
    std::optional<std::string> timelineRenameTarget;
    std::optional<std::string> assetRenameTarget;
    std::optional<std::string> folderDropHoverId;
    std::set<std::string> foldedGroupKeys;

    // ---- Navigation ----
    void enterFolder(const std::string& folderId);
    void goToFolder(const std::optional<std::string>& folderId);
    void stepOut();
    void revealFolderForRename(const std::string& folderId);
    void revealAsset(const std::string& assetId);
    // After the manifest's folders changed: leave a folder that went, forget targets that went.
    void reconcileFolderState();
    // The organize menu's choice: always forgets the style saved before a folder dive.
    void chooseBrowseStyle(BrowseStyle style);
    void toggleTypeFilter(MediaKind kind);
    std::vector<CrumbEntry> crumbEntries() const;

    // ---- What is shown ----
    bool libraryIsEmpty() const;
    // The search text trimmed of white space and line breaks; search results show while it is not empty.
    std::string trimmedSearch() const;
    bool showsSearchResults() const;
    bool assetPassesFilters(const LibraryAsset& asset) const;
    EditorSession::AssetList filteredOrderedAssets(const EditorSession::AssetList& assets) const;
    std::vector<LibraryFolder> visibleChildFolders() const;
    std::vector<BrowserTile> matchingTimelines(const std::vector<Timeline>& timelines) const;
    std::vector<BrowserTile> timelinesInFolder(const std::optional<std::string>& folderId) const;
    EditorSession::AssetList selectedLibraryAssets() const;

    std::vector<BrowserTile> folderStyleTiles() const;
    std::vector<BrowserTile> flatStyleTiles() const;
    std::vector<GroupSection> groupedSections() const;
    std::vector<BrowserTile> searchResultTiles() const;
    // The tiles in display order of what is shown now (folded sections left out).
    std::vector<BrowserTile> shownTiles() const;
    // Media ids the active timeline's clips use.
    std::set<std::string> usedMediaIds() const;

private:
    bool namePasses(const std::string& name) const;
};

// The folders from the outermost reachable ancestor down to the folder; a missing parent or a
// cycle ends the walk.
std::vector<LibraryFolder> folderPath(const std::string& folderId, const std::vector<LibraryFolder>& folders);
// Stable sort by name, case ignored.
void sortFoldersByName(std::vector<LibraryFolder>& folders);

}  // namespace klavora::editor::libraryui
