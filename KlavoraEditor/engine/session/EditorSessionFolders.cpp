// Library folders with their undo steps, the folder tree queries, and the library undo snapshot
// that every library edit adding or removing assets or folders records.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cctype>
#include <deque>

namespace klavora::editor {

namespace {

LibraryFolder folderFromJson(const nlohmann::json& json) {
    LibraryFolder folder;
    folder.id = json.value("id", std::string());
    folder.name = json.value("name", std::string());
    if (auto parent = json.find("parentFolderId"); parent != json.end() && parent->is_string())
        folder.parentFolderId = parent->get<std::string>();
    return folder;
}

nlohmann::json folderToJson(const LibraryFolder& folder) {
    nlohmann::json json = {{"id", folder.id}, {"name", folder.name}};
    if (folder.parentFolderId) json["parentFolderId"] = *folder.parentFolderId;
    return json;
}

std::string folded(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

} // namespace

// ---- Queries ----

std::vector<LibraryFolder> EditorSession::libraryFolders() const {
    std::vector<LibraryFolder> folders;
    if (!mediaManifest) return folders;
    auto list = mediaManifest->find("folders");
    if (list == mediaManifest->end() || !list->is_array()) return folders;
    for (const auto& json : *list) {
        if (json.is_object()) folders.push_back(folderFromJson(json));
    }
    return folders;
}

void EditorSession::writeLibraryFolders(const std::vector<LibraryFolder>& folders) {
    nlohmann::json manifest = mediaManifest.value_or(nlohmann::json{{"version", 2}, {"entries", nlohmann::json::array()}});
    nlohmann::json list = nlohmann::json::array();
    for (const LibraryFolder& folder : folders) list.push_back(folderToJson(folder));
    manifest["folders"] = std::move(list);
    assignMediaManifest(std::move(manifest));
}

std::optional<LibraryFolder> EditorSession::folderLookup(const std::string& folderId) const {
    for (const LibraryFolder& folder : libraryFolders()) {
        if (folder.id == folderId) return folder;
    }
    return std::nullopt;
}

std::vector<LibraryFolder> EditorSession::childFolders(const std::optional<std::string>& parentId) const {
    std::vector<LibraryFolder> children;
    for (const LibraryFolder& folder : libraryFolders()) {
        if (folder.parentFolderId == parentId) children.push_back(folder);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const LibraryFolder& a, const LibraryFolder& b) { return folded(a.name) < folded(b.name); });
    return children;
}

EditorSession::AssetList EditorSession::assetsInFolder(const std::optional<std::string>& folderId) const {
    AssetList out;
    for (const auto& asset : libraryAssets()) {
        if (asset && asset->folderId == folderId) out.push_back(asset);
    }
    return out;
}

FolderTreeIndex EditorSession::folderTreeIndex(const std::vector<LibraryFolder>& folders) {
    FolderTreeIndex index;
    for (const LibraryFolder& folder : folders) {
        index.byId[folder.id] = folder;
        if (folder.parentFolderId) index.children[*folder.parentFolderId].push_back(folder.id);
    }
    return index;
}

std::set<std::string> EditorSession::folderTreeCollect(const std::set<std::string>& ids,
                                                       const std::map<std::string, std::vector<std::string>>& children) {
    std::set<std::string> result = ids;
    std::deque<std::string> work(ids.begin(), ids.end());
    while (!work.empty()) {
        const std::string id = work.front();
        work.pop_front();
        auto it = children.find(id);
        if (it == children.end()) continue;
        for (const std::string& child : it->second) {
            if (result.insert(child).second) work.push_back(child);
        }
    }
    return result;
}

std::vector<LibraryFolder> EditorSession::folderAncestry(const std::string& folderId,
                                                         const std::map<std::string, LibraryFolder>& byId) {
    std::vector<LibraryFolder> chain;
    std::set<std::string> visited;
    std::optional<std::string> current = folderId;
    while (current && !visited.count(*current)) {
        auto it = byId.find(*current);
        if (it == byId.end()) break;
        visited.insert(*current);
        chain.push_back(it->second);
        current = it->second.parentFolderId;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

bool EditorSession::canMoveFolder(const std::string& folderId, const FolderTreeIndex& index,
                                  const std::optional<std::string>& destinationId) {
    if (!index.byId.count(folderId)) return false;
    if (!destinationId) return true;
    if (*destinationId == folderId) return false;
    return !folderTreeCollect({folderId}, index.children).count(*destinationId);
}

std::optional<std::optional<std::string>> EditorSession::libraryItemParent(const std::string& itemId,
                                                                           LibraryItemKind kind) const {
    switch (kind) {
    case LibraryItemKind::folder:
        if (auto folder = folderLookup(itemId)) return folder->parentFolderId;
        return std::nullopt;
    case LibraryItemKind::timeline:
        for (const Timeline& timeline : timelines) {
            if (timeline.id == itemId) return timeline.folderId;
        }
        return std::nullopt;
    case LibraryItemKind::asset:
        for (const auto& asset : libraryAssets()) {
            if (asset && asset->id == itemId) return asset->folderId;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- Edits ----

std::string EditorSession::createFolder(const std::string& name, const std::optional<std::string>& parentId) {
    const std::string id = makeUuidString();
    auto folders = libraryFolders();
    folders.push_back({id, name, parentId});
    writeLibraryFolders(folders);
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, id] { deleteFolder(id); });
        manager->setActionName("New Folder");
    }
    return id;
}

void EditorSession::renameFolder(const std::string& folderId, const std::string& name) {
    auto folders = libraryFolders();
    auto it = std::find_if(folders.begin(), folders.end(), [&](const LibraryFolder& f) { return f.id == folderId; });
    if (it == folders.end() || it->name == name) return;
    const std::string previous = it->name;
    it->name = name;
    writeLibraryFolders(folders);
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, folderId, previous] { renameFolder(folderId, previous); });
        manager->setActionName("Rename Folder");
    }
}

void EditorSession::deleteFolders(const std::set<std::string>& folderIds) {
    if (folderIds.empty()) return;
    const auto folders = libraryFolders();
    const FolderTreeIndex index = folderTreeIndex(folders);
    const std::set<std::string> doomed = folderTreeCollect(folderIds, index.children);
    if (std::none_of(doomed.begin(), doomed.end(), [&](const std::string& id) { return index.byId.count(id) > 0; }))
        return;
    flushManifestFacts();
    const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();

    std::set<std::string> doomedAssets;
    for (const auto& asset : libraryAssets()) {
        if (asset && asset->folderId && doomed.count(*asset->folderId)) doomedAssets.insert(asset->id);
    }
    const std::set<std::string> removedClips = removeClipsUsingMedia(doomedAssets);
    for (std::size_t i = 0; i < timelines.size(); ++i) {
        if (timelines[i].folderId && doomed.count(*timelines[i].folderId)) {
            editTimelinesInPlace([&](std::vector<Timeline>& all) { all[i].folderId.reset(); });
        }
    }
    AssetList kept;
    for (const auto& asset : libraryAssets()) {
        if (!asset || !doomedAssets.count(asset->id)) kept.push_back(asset);
    }
    setMediaAssets(std::move(kept));
    if (mediaManifest) {
        nlohmann::json manifest = *mediaManifest;
        if (auto entries = manifest.find("entries"); entries != manifest.end() && entries->is_array()) {
            nlohmann::json keptEntries = nlohmann::json::array();
            for (const auto& entry : *entries) {
                if (!doomedAssets.count(entry.value("id", std::string()))) keptEntries.push_back(entry);
            }
            *entries = std::move(keptEntries);
        }
        assignMediaManifest(std::move(manifest));
    }
    std::vector<LibraryFolder> keptFolders;
    for (const LibraryFolder& folder : folders) {
        if (!doomed.count(folder.id)) keptFolders.push_back(folder);
    }
    writeLibraryFolders(keptFolders);

    auto folderSelection = selectedFolderIds();
    for (const std::string& id : doomed) folderSelection.erase(id);
    selectedFolderIds.set(std::move(folderSelection));
    auto assetSelection = selectedMediaAssetIds();
    for (const std::string& id : doomedAssets) assetSelection.erase(id);
    selectedMediaAssetIds.set(std::move(assetSelection));
    for (const std::string& id : doomedAssets) closePreviewTab("media_" + id);

    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, snapshot] { restoreLibrarySnapshot(snapshot, "Delete Folder"); });
        manager->setActionName("Delete Folder");
    }
    if (!removedClips.empty()) refreshPlaybackAfterEdit(true);
}

void EditorSession::setLibraryItemParent(const std::string& itemId, LibraryItemKind kind,
                                         const std::optional<std::string>& parent) {
    switch (kind) {
    case LibraryItemKind::folder: {
        auto folders = libraryFolders();
        auto it = std::find_if(folders.begin(), folders.end(), [&](const LibraryFolder& f) { return f.id == itemId; });
        if (it == folders.end()) return;
        it->parentFolderId = parent;
        writeLibraryFolders(folders);
        return;
    }
    case LibraryItemKind::timeline:
        for (std::size_t i = 0; i < timelines.size(); ++i) {
            if (timelines[i].id != itemId) continue;
            editTimelinesInPlace([&](std::vector<Timeline>& all) { all[i].folderId = parent; });
            return;
        }
        return;
    case LibraryItemKind::asset: {
        for (const auto& asset : libraryAssets()) {
            if (asset && asset->id == itemId) {
                ObservedMutation mutation(observation, "mediaAssets");
                asset->folderId = parent;
                break;
            }
        }
        if (!mediaManifest) return;
        nlohmann::json manifest = *mediaManifest;
        auto entries = manifest.find("entries");
        if (entries == manifest.end() || !entries->is_array()) return;
        for (auto& entry : *entries) {
            if (entry.value("id", std::string()) != itemId) continue;
            if (parent) {
                entry["folderId"] = *parent;
            } else {
                entry.erase("folderId");
            }
            assignMediaManifest(std::move(manifest));
            return;
        }
        return;
    }
    }
}

void EditorSession::applyLibraryMoves(const std::vector<std::pair<std::string, std::optional<std::string>>>& moves,
                                      LibraryItemKind kind, const std::string& actionName) {
    std::vector<std::pair<std::string, std::optional<std::string>>> inverse;
    for (const auto& [id, destination] : moves) {
        auto parent = libraryItemParent(id, kind);
        if (!parent) continue;
        inverse.emplace_back(id, *parent);
        setLibraryItemParent(id, kind, destination);
    }
    if (inverse.empty()) return;
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, inverse, kind, actionName] { applyLibraryMoves(inverse, kind, actionName); });
        manager->setActionName(actionName);
    }
}

void EditorSession::moveLibraryItems(const std::set<std::string>& itemIds, const std::optional<std::string>& destinationId,
                                     LibraryItemKind kind, const std::string& actionName) {
    std::vector<std::pair<std::string, std::optional<std::string>>> moves;
    for (const std::string& id : itemIds) {
        auto parent = libraryItemParent(id, kind);
        if (!parent || *parent == destinationId) continue;
        moves.emplace_back(id, destinationId);
    }
    applyLibraryMoves(moves, kind, actionName);
}

// ---- Snapshots ----

LibraryUndoSnapshot EditorSession::librarySelectionSnapshot() const {
    LibraryUndoSnapshot snapshot;
    snapshot.mediaAssets = libraryAssets();
    snapshot.mediaManifest = mediaManifest;
    snapshot.timelines = timelines;
    snapshot.activeTimelineId = activeTimelineId;
    snapshot.openTimelineIds = openTimelineIds;
    snapshot.selection = {selectedClipIds(), selectedMediaAssetIds(), selectedFolderIds()};
    snapshot.preview = {previewTabs(), activePreviewTabId(), sourcePlayheadFrame()};
    return snapshot;
}

void EditorSession::restoreLibrarySnapshot(const LibraryUndoSnapshot& snapshot, const std::string& actionName) {
    flushManifestFacts();
    const LibraryUndoSnapshot reverse = librarySelectionSnapshot();
    const bool activeDiffers = activeTimelineId != snapshot.activeTimelineId;
    assignTimelines(snapshot.timelines);
    assignOpenTimelineIds(snapshot.openTimelineIds);
    if (activeDiffers) switchToTimeline(snapshot.activeTimelineId);
    assignMediaManifest(snapshot.mediaManifest);
    setMediaAssets(snapshot.mediaAssets);
    selectedClipIds.set(snapshot.selection.clipIds);
    selectedMediaAssetIds.set(snapshot.selection.assetIds);
    selectedFolderIds.set(snapshot.selection.folderIds);
    previewTabs.set(snapshot.preview.tabs);
    activePreviewTabId.set(snapshot.preview.activeTabId);
    setSourcePlayheadFrame(snapshot.preview.sourceFrame);
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, reverse, actionName] { restoreLibrarySnapshot(reverse, actionName); });
        manager->setActionName(actionName);
    }
    scheduleMissingMediaRefresh();
    refreshPlaybackAfterEdit(true);
}

// ---- Helpers of other parts ----

std::set<std::string> EditorSession::removeClipsUsingMedia(const std::set<std::string>& assetIds) {
    std::set<std::string> removed;
    if (assetIds.empty()) return removed;
    std::vector<Timeline> changed = timelines;
    for (Timeline& timeline : changed) {
        for (Track& track : timeline.tracks) {
            std::erase_if(track.clips, [&](const Clip& clip) {
                if (!assetIds.count(clip.mediaRef)) return false;
                removed.insert(clip.id);
                return true;
            });
        }
    }
    if (removed.empty()) return removed;
    assignTimelines(std::move(changed));
    auto selection = selectedClipIds();
    for (const std::string& id : removed) selection.erase(id);
    selectedClipIds.set(std::move(selection));
    return removed;
}

void EditorSession::switchToTimeline(const std::string& timelineId) {
    if (std::none_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == timelineId; })) return;
    captureLiveViewState();
    setActiveTimelineId(timelineId);
    if (std::find(openTimelineIds.begin(), openTimelineIds.end(), timelineId) == openTimelineIds.end()) {
        auto open = openTimelineIds;
        open.push_back(timelineId);
        assignOpenTimelineIds(std::move(open));
    }
    bumpRenderRevision();
    refreshPlaybackAfterEdit(false);
}

} // namespace klavora::editor
