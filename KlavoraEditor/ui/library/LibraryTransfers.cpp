#include "KlavoraEditor/ui/library/LibraryTransfers.h"

#include <algorithm>

namespace klavora::editor::libraryui {

std::string assetDragPayload(const EditorSession& session, const LibraryAsset& asset) {
    const auto& selected = session.selectedMediaAssetIds();
    if (!selected.count(asset.id)) return EditorSession::kAssetDragPrefix + asset.id;
    std::string payload;
    for (const auto& item : session.libraryAssets()) {
        if (!item || !selected.count(item->id)) continue;
        if (!payload.empty()) payload += '\n';
        payload += EditorSession::kAssetDragPrefix + item->id;
    }
    return payload;
}

std::size_t assetDragCount(const EditorSession& session, const LibraryAsset& asset) {
    const auto& selected = session.selectedMediaAssetIds();
    return selected.count(asset.id) ? selected.size() : 1;
}

std::string folderDragPayload(const std::string& folderId) { return EditorSession::kFolderDragPrefix + folderId; }

std::string timelineDragPayload(const std::string& timelineId) {
    return EditorSession::kTimelineDragPrefix + timelineId;
}

void applyDroppedPayload(const std::string& payload, const std::optional<std::string>& destination,
                         EditorSession& session) {
    std::set<std::string> assets;
    for (const auto& asset : session.draggedAssets(payload)) assets.insert(asset->id);
    const FolderTreeIndex index = EditorSession::folderTreeIndex(session.libraryFolders());
    std::set<std::string> folders;
    for (const std::string& id : EditorSession::draggedFolderIds(payload))
        if (EditorSession::canMoveFolder(id, index, destination)) folders.insert(id);
    const auto timelineIds = session.draggedTimelines(payload);
    const std::set<std::string> timelines(timelineIds.begin(), timelineIds.end());
    if (!assets.empty()) session.moveLibraryItems(assets, destination, LibraryItemKind::asset, kMoveToFolderAction);
    if (!folders.empty()) session.moveLibraryItems(folders, destination, LibraryItemKind::folder, kMoveFolderAction);
    if (!timelines.empty())
        session.moveLibraryItems(timelines, destination, LibraryItemKind::timeline, kMoveToFolderAction);
}

void importDroppedFilesEach(const std::vector<std::filesystem::path>& files,
                            const std::optional<std::string>& destination, EditorSession& session) {
    for (const auto& file : files) session.importIntoLibrary({file}, destination, std::nullopt);
}

void importFiles(const std::vector<std::filesystem::path>& files, const std::optional<std::string>& destination,
                 EditorSession& session) {
    if (!files.empty()) session.importIntoLibrary(files, destination, std::nullopt);
}

namespace {

using Pictures = std::vector<std::pair<std::string, std::string>>;  // data, file extension

// The next picture kind is tried only when the one before could not be taken in.
void intakePictures(EditorSession& session, Pictures pictures, std::size_t at, std::optional<std::string> folderId) {
    if (at >= pictures.size()) return;
    auto alive = session.lifetime();
    const auto data = pictures[at].first;
    const auto extension = pictures[at].second;
    session.intakePastedImage(data, extension, [&session, alive, pictures = std::move(pictures), at,
                                                folderId](std::shared_ptr<LibraryAsset> asset) {
        if (alive.expired()) return;
        if (!asset) {
            intakePictures(session, pictures, at + 1, folderId);
            return;
        }
        if (folderId) session.moveLibraryItems({asset->id}, folderId, LibraryItemKind::asset, kMoveToFolderAction);
    });
}

}  // namespace

void pasteIntoLibrary(const platform::pasteboard::Pasteboard& pasteboard, const std::optional<std::string>& folderId,
                      EditorSession& session) {
    if (auto files = pasteboard.file_urls(); !files.empty()) {
        importFiles(files, folderId, session);
        return;
    }
    Pictures pictures;
    for (const auto& [type, extension] : {std::pair{platform::pasteboard::kPNGType, "png"},
                                          std::pair{platform::pasteboard::kTIFFType, "tiff"}})
        if (auto data = pasteboard.data(type)) pictures.emplace_back(std::move(*data), extension);
    intakePictures(session, std::move(pictures), 0, folderId);
}

}  // namespace klavora::editor::libraryui
