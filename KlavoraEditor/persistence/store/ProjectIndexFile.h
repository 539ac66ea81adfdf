#pragma once
// The registry's file work that leaves the main thread: moving packages to the Trash.

#include <filesystem>
#include <optional>

namespace klavora::editor {

class ProjectIndexFile {
public:
    // None when nothing exists at the path; else the item's place in the freedesktop Trash.
    // Raises PackageError when the move is refused.
    static std::optional<std::filesystem::path> trashItem(const std::filesystem::path& url);
};

}  // namespace klavora::editor
