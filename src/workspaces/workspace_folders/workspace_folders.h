#pragma once
// Which folders sent by the web view the application owns: the folders of its projects and the
// worktrees under its workspaces folder. Work that changes files or runs tools in a folder is
// refused anywhere else, and so is reading a file or folder the page names.

#include "src/storage/db/db.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::workspace_folders {

// A project's folder, or anything inside it or inside <user data>/projects, after links are resolved.
bool known_workspace_folder(const db::Db& db, const std::string& folder);

// A folder check a module can take; empty means the database's projects decide.
using FolderCheck = std::function<bool(const std::string& folder)>;
bool is_known(const FolderCheck& check, const db::Db& db, const std::string& folder);

// The resolved form of `path` (links followed as far as it exists) when it is a known folder or lies
// inside one; none otherwise. A missing file inside a known folder passes, so its reader says so.
std::optional<std::filesystem::path> known_path(const FolderCheck& check, const db::Db& db, const std::string& path);
// known_path, or AppError "<label>: not inside a workspace or project folder: <path>".
std::filesystem::path require_known_path(const FolderCheck& check, const db::Db& db, const std::string& path,
                                         std::string_view label);
// is_known for a folder, or AppError "<label>: not a workspace or project folder: <folder>".
void require_known_folder(const FolderCheck& check, const db::Db& db, const std::string& folder, std::string_view label);

}  // namespace klavora::workspace_folders
