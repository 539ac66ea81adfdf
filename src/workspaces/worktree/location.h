#pragma once
// Finding a workspace's worktree again (stored folder name, workspace marker, branch), where a
// project's worktrees live, and the per-repository locks that order fetching and creation.

#include "src/workspaces/worktree/branches.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

// <user data>/projects/<slug>, or the project folder itself when the user data folder is unknown.
stdfs::path worktree_parent_for(const stdfs::path& project_path, std::string_view slug);

// The canonical form of `folder` when it is the folder of a known project or the worktree folder of
// one of its workspaces (named by the stored folder name or the workspace marker); none otherwise.
std::optional<stdfs::path> known_workspace_folder(const db::Db& db, const stdfs::path& folder);
// known_workspace_folder, or AppError "<label>: not a workspace or project folder: <folder>".
stdfs::path require_workspace_folder(const db::Db& db, const stdfs::path& folder, std::string_view label);

std::optional<stdfs::path> locate_worktree(const db::Db& db, const stdfs::path& project_path, std::string_view slug,
                                           std::string_view workspace_id, const std::optional<std::string>& stored_dir,
                                           const std::optional<std::string>& stored_branch, const AccountLookup& account);
std::optional<stdfs::path> find_worktree(const db::Db& db, const stdfs::path& project_path, std::string_view workspace_id,
                                         const AccountLookup& account);
std::optional<stdfs::path> try_trust_stored_dir(const stdfs::path& parent, std::string_view stored_dir,
                                                std::string_view workspace_id);

std::shared_ptr<std::mutex> repo_fetch_lock(const stdfs::path& project_path);
std::shared_ptr<std::mutex> repo_create_lock(const stdfs::path& project_path);
// The canonical project path, or the path unchanged.
std::string repo_key(const stdfs::path& project_path);

std::optional<std::string> project_id_for_path(const db::Db& db, const stdfs::path& project_path);
stdfs::path mutation_path_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                        std::string_view project_source, const AccountLookup& account);
std::optional<std::string> current_branch_for_workspace(const db::Db& db, std::string_view workspace_id,
                                                        const std::vector<stdfs::path>& candidates,
                                                        const AccountLookup& account);

}  // namespace klavora::worktree
