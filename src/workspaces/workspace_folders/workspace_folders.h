#pragma once
// Which folders sent by the web view the application owns: the folders of its projects and the
// worktrees under its workspaces folder. Work that changes files or runs tools in a folder is
// refused anywhere else.

#include "src/storage/db/db.h"

#include <functional>
#include <string>

namespace klavora::workspace_folders {

// A project's folder, or anything inside it or inside <user data>/projects, after links are resolved.
bool known_workspace_folder(const db::Db& db, const std::string& folder);

// A folder check a module can take; empty means the database's projects decide.
using FolderCheck = std::function<bool(const std::string& folder)>;
bool is_known(const FolderCheck& check, const db::Db& db, const std::string& folder);

}  // namespace klavora::workspace_folders
