#pragma once
// What moving a project to the Trash needs of the editor shell: the projects being opened, the
// projects being moved to the Trash, and the open documents that move their own package.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct ProjectRemovalShell {
    using Path = std::filesystem::path;
    using TrashStep = std::function<std::optional<Path>(const Path&)>;

    struct OpenDocument {
        std::optional<Path> fileURL;
        // Moves the document's package through the Trash step; false when there was nothing to move.
        // Raises ProjectRemovalFailure.
        std::function<bool(const TrashStep&)> moveToTrash;
    };

    std::map<std::string, int> openingProjectPaths;
    std::set<std::string> deletingProjectPaths;
    std::function<std::vector<OpenDocument>()> openDocuments;

    // The standardised path with links resolved in its deepest existing ancestor. Letter case is
    // kept: file systems here are case-sensitive.
    static std::string projectPathKey(const Path& url);
    int openingCount(const Path& url) const;
};

}  // namespace klavora::editor
