#pragma once
// How library items travel: the drag text of asset, folder and timeline tiles, what a drop onto a
// folder does (files are imported into it, library items are moved into it), and the paste of
// files or a picture from the pasteboard into a folder. Main thread only.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/pasteboard/pasteboard.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::libraryui {

inline constexpr const char* kMoveToFolderAction = "Move to Folder";
inline constexpr const char* kMoveFolderAction = "Move Folder";

// The selected items in library order when the asset is selected, else the asset alone; one
// "klavora-asset://<id>" line each, no trailing line feed.
std::string assetDragPayload(const EditorSession& session, const LibraryAsset& asset);
// The count the drag preview's badge shows.
std::size_t assetDragCount(const EditorSession& session, const LibraryAsset& asset);
std::string folderDragPayload(const std::string& folderId);
std::string timelineDragPayload(const std::string& timelineId);

// Moves what the payload names into the destination (none: the root): media items, then folders
// that may go there, then timelines, each kind as one undo step.
void applyDroppedPayload(const std::string& payload, const std::optional<std::string>& destination,
                         EditorSession& session);
// Files dropped onto a folder target: one import per file, queued in order.
void importDroppedFilesEach(const std::vector<std::filesystem::path>& files,
                            const std::optional<std::string>& destination, EditorSession& session);
// Files from the panel, the content area or a paste: one import of all of them.
void importFiles(const std::vector<std::filesystem::path>& files, const std::optional<std::string>& destination,
                 EditorSession& session);

// Files on the pasteboard are imported into the folder; else a PNG (then TIFF) picture becomes a
// new item, moved into the folder when there is one.
void pasteIntoLibrary(const platform::pasteboard::Pasteboard& pasteboard, const std::optional<std::string>& folderId,
                      EditorSession& session);

}  // namespace klavora::editor::libraryui
