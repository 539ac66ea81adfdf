#pragma once
// What a file command may read or open when the page names a path: the application's own folders
// (workspaces, projects, the paste cache) and what the user chose in a native dialog. Anything
// else is refused, so a page cannot read or open files the user never gave it.

#include "src/workspaces/workspace_folders/workspace_folders.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::fs_commands {

// Files and folders the user chose in a native dialog during this run; a chosen folder covers
// what lies inside it.
class ChosenPaths {
public:
    void add(const std::filesystem::path& path);
    bool covers(const std::filesystem::path& resolved) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> paths_;
};

struct PathAccess {
    workspace_folders::FolderCheck known;  // empty: the database's projects decide
    std::shared_ptr<ChosenPaths> chosen = std::make_shared<ChosenPaths>();

    // The resolved path when it lies in a known folder or the paste cache; AppError
    // "<label>: not inside a workspace or project folder: <path>" otherwise.
    std::filesystem::path workspace_file(const std::string& path, std::string_view label) const;
    // workspace_file, or a path the user chose in a dialog (or inside a chosen folder).
    std::filesystem::path user_file(const std::string& path, std::string_view label) const;
    // A folder to list: user_file's places, the user data folder, and the home folder's
    // non-hidden folders (the folder browser of first-run setup); AppError
    // "<label>: folder is not open to the page: <path>" otherwise.
    void require_listable(const std::string& folder, std::string_view label) const;
};

}  // namespace klavora::fs_commands
