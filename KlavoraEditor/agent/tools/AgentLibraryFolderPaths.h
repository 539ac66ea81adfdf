#pragma once
// Library folders as agents name them: paths of folder names joined with "/" from the top of the
// library ("Library/Interviews"), resolved case-insensitively, made where missing, and folder ids
// turned back into paths.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

namespace AgentLibraryFolderPaths {

std::vector<std::string> folderPathSegments(const std::string& path);
std::vector<std::string> foldedFolderSegments(const std::string& path);
// The folder the path names; none when some segment does not exist.
std::optional<std::string> resolveFolderPath(const EditorSession& session, const std::string& path);
std::string requireFolderPath(const EditorSession& session, const std::string& path);
// The folder's id and the paths made on the way, in creation order.
std::pair<std::string, std::vector<std::string>> ensureFolderPath(EditorSession& session, const std::string& path);
std::optional<std::string> folderPath(const EditorSession& session, const std::optional<std::string>& folderId);
std::vector<std::string> libraryFolderPaths(const EditorSession& session);
// "(none yet)" or the sorted paths joined with ", ".
std::string folderListing(const EditorSession& session);

}  // namespace AgentLibraryFolderPaths
}  // namespace klavora::editor
