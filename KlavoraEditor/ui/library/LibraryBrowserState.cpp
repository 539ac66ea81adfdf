#include "KlavoraEditor/ui/library/LibraryBrowserState.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace klavora::editor::libraryui {
namespace {

std::string trimmed(const std::string& text, const char* blanks) {
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

BrowserTile folderTile(const LibraryFolder& folder) {
    BrowserTile tile;
    tile.kind = BrowserTile::Kind::folder;
    tile.folder = folder;
    return tile;
}

BrowserTile assetTile(const std::shared_ptr<LibraryAsset>& asset) {
    BrowserTile tile;
    tile.kind = BrowserTile::Kind::asset;
    tile.asset = asset;
    return tile;
}

void appendAssets(std::vector<BrowserTile>& tiles, const EditorSession::AssetList& assets) {
    for (const auto& asset : assets) tiles.push_back(assetTile(asset));
}

}  // namespace

Presentation storedLibraryPresentation(const UserDefaults& defaults) {
    return defaults.stringValue(kPresentationKey) == std::optional<std::string>("list") ? Presentation::list
                                                                                        : Presentation::grid;
}

std::string presentationRawValue(Presentation presentation) {
    return presentation == Presentation::list ? "list" : "grid";
}

std::optional<Presentation> presentationFromRaw(const std::string& raw) {
    if (raw == "grid") return Presentation::grid;
    if (raw == "list") return Presentation::list;
    return std::nullopt;
}

GridMetrics gridMetrics(double width, double thumbnailSize) {
    const double available = std::max(width - 20, 0.0);
    const double minimum = std::max(thumbnailSize, 104.0);
    GridMetrics metrics;
    metrics.spacing = 12;
    metrics.columns = std::max(1, static_cast<int>(std::floor((available + 12) / (minimum + 12))));
    metrics.tileWidth = std::max(minimum, (available - (metrics.columns - 1) * 12) / metrics.columns);
    return metrics;
}

GridMetrics layoutMetrics(double width, Presentation presentation, double thumbnailSize) {
    if (presentation == Presentation::list) return GridMetrics{1, std::max(width - 20, 0.0), 2};
    return gridMetrics(width, thumbnailSize);
}

std::string BrowserTile::id() const {
    switch (kind) {
    case Kind::folder: return kFolderTilePrefix + folder.id;
    case Kind::timeline: return kTimelineTilePrefix + timelineId;
    case Kind::asset: return asset ? asset->id : std::string();
    }
    return {};
}

int compareNames(const std::string& a, const std::string& b) {
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b));
}

bool containsIgnoringCase(const std::string& name, const std::string& query) {
    return QString::fromStdString(name).contains(QString::fromStdString(query), Qt::CaseInsensitive);
}

void sortFoldersByName(std::vector<LibraryFolder>& folders) {
    std::stable_sort(folders.begin(), folders.end(),
                     [](const LibraryFolder& a, const LibraryFolder& b) { return compareNames(a.name, b.name) < 0; });
}

std::vector<LibraryFolder> folderPath(const std::string& folderId, const std::vector<LibraryFolder>& folders) {
    std::map<std::string, LibraryFolder> byId;
    for (const LibraryFolder& folder : folders) byId[folder.id] = folder;
    std::vector<LibraryFolder> chain;
    std::set<std::string> visited;
    std::optional<std::string> next = folderId;
    while (next && byId.count(*next) && visited.insert(*next).second) {
        chain.push_back(byId[*next]);
        next = byId[*next].parentFolderId;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

LibraryBrowserState::LibraryBrowserState(EditorSession& s) : session(s) {}

// ---- Navigation

void LibraryBrowserState::enterFolder(const std::string& folderId) {
    if (!session.folderLookup(folderId)) return;
    if (browseStyle != BrowseStyle::folder) styleBeforeFolderDive = browseStyle;
    currentFolderId = folderId;
    browseStyle = BrowseStyle::folder;
    searchQuery.clear();
    session.selectedFolderIds.set({});
}

void LibraryBrowserState::goToFolder(const std::optional<std::string>& folderId) {
    currentFolderId = folderId;
    if (!folderId && styleBeforeFolderDive) {
        browseStyle = *styleBeforeFolderDive;
        styleBeforeFolderDive.reset();
    }
}

void LibraryBrowserState::stepOut() {
    if (!currentFolderId) return;
    const auto folder = session.folderLookup(*currentFolderId);
    if (!folder) return;
    goToFolder(folder->parentFolderId);
}

void LibraryBrowserState::revealFolderForRename(const std::string& folderId) {
    const auto folder = session.folderLookup(folderId);
    if (!folder) return;
    if (browseStyle != BrowseStyle::folder) styleBeforeFolderDive = browseStyle;
    currentFolderId = folder->parentFolderId;
    browseStyle = BrowseStyle::folder;
    searchQuery.clear();
    folderRenameTarget = folderId;
    session.selectedFolderIds.set({folderId});
    session.selectedMediaAssetIds.set({});
    session.selectedTimelineIds.set({});
    session.libraryScrollTarget.set(kFolderTilePrefix + folderId);
}

void LibraryBrowserState::revealAsset(const std::string& assetId) {
    std::shared_ptr<LibraryAsset> found;
    for (const auto& asset : session.libraryAssets()) {
        if (asset && asset->id == assetId) {
            found = asset;
            break;
        }
    }
    if (!found) return;
    if (!assetPassesFilters(*found)) {
        typeFilter.clear();
        searchQuery.clear();
    }
    if (browseStyle == BrowseStyle::folder && found->folderId != currentFolderId) currentFolderId = found->folderId;
    if (browseStyle == BrowseStyle::grouped) foldedGroupKeys.erase(found->folderId.value_or(""));
    session.libraryScrollTarget.set(found->id);
}

void LibraryBrowserState::reconcileFolderState() {
    auto gone = [&](const std::optional<std::string>& id) { return id && !session.folderLookup(*id); };
    if (gone(currentFolderId)) {
        currentFolderId.reset();
        if (styleBeforeFolderDive) {
            browseStyle = *styleBeforeFolderDive;
            styleBeforeFolderDive.reset();
        }
    }
    if (gone(folderRenameTarget)) folderRenameTarget.reset();
    if (gone(folderDropHoverId)) folderDropHoverId.reset();
}

void LibraryBrowserState::chooseBrowseStyle(BrowseStyle style) {
    browseStyle = style;
    styleBeforeFolderDive.reset();
}

void LibraryBrowserState::toggleTypeFilter(MediaKind kind) {
    if (!typeFilter.erase(kind)) typeFilter.insert(kind);
}

std::vector<CrumbEntry> LibraryBrowserState::crumbEntries() const {
    std::vector<CrumbEntry> entries{{std::nullopt, "Library"}};
    if (!currentFolderId) return entries;
    for (const LibraryFolder& folder : folderPath(*currentFolderId, session.libraryFolders()))
        entries.push_back({folder.id, folder.name});
    return entries;
}

// ---- Lists

bool LibraryBrowserState::libraryIsEmpty() const {
    return session.libraryAssets().empty() && session.libraryFolders().empty() && session.timelines.empty();
}

std::string LibraryBrowserState::trimmedSearch() const { return trimmed(searchQuery, " \t\n\r\v\f"); }

bool LibraryBrowserState::showsSearchResults() const { return !libraryIsEmpty() && !trimmedSearch().empty(); }

bool LibraryBrowserState::namePasses(const std::string& name) const {
    const std::string query = trimmed(searchQuery, " \t");
    return query.empty() || containsIgnoringCase(name, query);
}

bool LibraryBrowserState::assetPassesFilters(const LibraryAsset& asset) const {
    return (typeFilter.empty() || typeFilter.count(asset.type)) && namePasses(asset.name);
}

EditorSession::AssetList LibraryBrowserState::filteredOrderedAssets(const EditorSession::AssetList& assets) const {
    EditorSession::AssetList kept;
    for (const auto& asset : assets)
        if (asset && assetPassesFilters(*asset)) kept.push_back(asset);
    using Asset = std::shared_ptr<LibraryAsset>;
    switch (ordering) {
    case Ordering::dateAdded: break;
    case Ordering::name:
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Asset& a, const Asset& b) { return compareNames(a->name, b->name) < 0; });
        break;
    case Ordering::duration:
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Asset& a, const Asset& b) { return a->durationSeconds > b->durationSeconds; });
        break;
    case Ordering::type:
        std::stable_sort(kept.begin(), kept.end(), [](const Asset& a, const Asset& b) {
            return mediaKindString(a->type) < mediaKindString(b->type);
        });
        break;
    }
    return kept;
}

std::vector<LibraryFolder> LibraryBrowserState::visibleChildFolders() const {
    std::vector<LibraryFolder> folders;
    for (const LibraryFolder& folder : session.childFolders(currentFolderId))
        if (namePasses(folder.name)) folders.push_back(folder);
    return folders;
}

std::vector<BrowserTile> LibraryBrowserState::matchingTimelines(const std::vector<Timeline>& timelines) const {
    std::vector<BrowserTile> tiles;
    for (const Timeline& timeline : timelines) {
        if (!namePasses(timeline.name)) continue;
        BrowserTile tile;
        tile.kind = BrowserTile::Kind::timeline;
        tile.timelineId = timeline.id;
        tile.timelineName = timeline.name;
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

std::vector<BrowserTile> LibraryBrowserState::timelinesInFolder(const std::optional<std::string>& folderId) const {
    std::vector<Timeline> held;
    for (const Timeline& timeline : session.timelines)
        if (timeline.folderId == folderId) held.push_back(timeline);
    return matchingTimelines(held);
}

EditorSession::AssetList LibraryBrowserState::selectedLibraryAssets() const {
    EditorSession::AssetList selected;
    const auto& ids = session.selectedMediaAssetIds();
    for (const auto& asset : session.libraryAssets())
        if (asset && ids.count(asset->id)) selected.push_back(asset);
    return selected;
}

std::vector<BrowserTile> LibraryBrowserState::folderStyleTiles() const {
    std::vector<BrowserTile> tiles;
    for (const LibraryFolder& folder : visibleChildFolders()) tiles.push_back(folderTile(folder));
    for (BrowserTile& tile : timelinesInFolder(currentFolderId)) tiles.push_back(std::move(tile));
    appendAssets(tiles, filteredOrderedAssets(session.assetsInFolder(currentFolderId)));
    return tiles;
}

std::vector<BrowserTile> LibraryBrowserState::flatStyleTiles() const {
    std::vector<BrowserTile> tiles = matchingTimelines(session.timelines);
    appendAssets(tiles, filteredOrderedAssets(session.libraryAssets()));
    return tiles;
}

std::vector<GroupSection> LibraryBrowserState::groupedSections() const {
    std::map<std::optional<std::string>, EditorSession::AssetList> buckets;
    for (const auto& asset : session.libraryAssets())
        if (asset) buckets[asset->folderId].push_back(asset);
    std::vector<GroupSection> sections;
    GroupSection root{"", std::nullopt, "Library", timelinesInFolder(std::nullopt)};
    appendAssets(root.tiles, filteredOrderedAssets(buckets[std::nullopt]));
    if (!root.tiles.empty()) sections.push_back(std::move(root));

    const auto folders = session.libraryFolders();
    std::vector<GroupSection> groups;
    for (const LibraryFolder& folder : folders) {
        std::string title;
        for (const LibraryFolder& step : folderPath(folder.id, folders)) title += (title.empty() ? "" : " / ") + step.name;
        GroupSection section{folder.id, folder.id, title, timelinesInFolder(folder.id)};
        appendAssets(section.tiles, filteredOrderedAssets(buckets[folder.id]));
        groups.push_back(std::move(section));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GroupSection& a, const GroupSection& b) { return compareNames(a.title, b.title) < 0; });
    for (GroupSection& group : groups) sections.push_back(std::move(group));
    return sections;
}

std::vector<BrowserTile> LibraryBrowserState::searchResultTiles() const {
    const std::string query = trimmedSearch();
    std::vector<LibraryFolder> folders;
    for (const LibraryFolder& folder : session.libraryFolders())
        if (containsIgnoringCase(folder.name, query)) folders.push_back(folder);
    sortFoldersByName(folders);
    std::vector<BrowserTile> tiles;
    for (const LibraryFolder& folder : folders) tiles.push_back(folderTile(folder));
    for (BrowserTile& tile : matchingTimelines(session.timelines)) tiles.push_back(std::move(tile));
    appendAssets(tiles, filteredOrderedAssets(session.libraryAssets()));
    return tiles;
}

std::vector<BrowserTile> LibraryBrowserState::shownTiles() const {
    if (libraryIsEmpty()) return {};
    if (showsSearchResults()) return searchResultTiles();
    switch (browseStyle) {
    case BrowseStyle::folder: return folderStyleTiles();
    case BrowseStyle::flat: return flatStyleTiles();
    case BrowseStyle::grouped: {
        std::vector<BrowserTile> tiles;
        for (GroupSection& section : groupedSections()) {
            if (foldedGroupKeys.count(section.key)) continue;
            for (BrowserTile& tile : section.tiles) tiles.push_back(std::move(tile));
        }
        return tiles;
    }
    }
    return {};
}

std::set<std::string> LibraryBrowserState::usedMediaIds() const {
    std::set<std::string> used;
    for (const Track& track : session.activeTimeline().tracks)
        for (const Clip& clip : track.clips) used.insert(clip.mediaRef);
    return used;
}

}  // namespace klavora::editor::libraryui
