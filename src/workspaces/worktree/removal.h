#pragma once
// Removing worktrees with their workspaces and projects, purging what archived workspaces left,
// moving worktrees out of the legacy folder, and forgetting worktrees whose folders are gone.
// Nothing here reports an error.

#include "src/workspaces/worktree/branches.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

// Whether a folder lies strictly inside a folder that holds worktrees: the projects folder of the
// user data folder or the project folder (never the project itself). Worktree folders are deleted
// only there.
bool inside_worktree_places(const stdfs::path& folder, const stdfs::path& project_path);

// Moves the worktree's `.context` into <user data>/archived-contexts/<name>; the new path, or none.
std::optional<stdfs::path> archive_context(const stdfs::path& worktree, std::string_view name);
void drop_checkpoint_ref(const stdfs::path& repo, std::string_view workspace_id);

void remove_for_workspace(const db::Db& db, std::string_view workspace_id, const std::vector<stdfs::path>& project_paths,
                          const AccountLookup& account);
void purge_parked_files(std::string_view workspace_id);
void purge_archived_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                  const std::optional<std::string>& archived_branch);
void remove_all_for_project(const stdfs::path& project_path, std::string_view slug);
void gc_orphans(const std::vector<stdfs::path>& project_paths);
void migrate_legacy_worktrees(const std::vector<std::pair<stdfs::path, std::string>>& projects);

}  // namespace klavora::worktree
