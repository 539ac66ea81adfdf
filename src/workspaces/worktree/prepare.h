#pragma once
// Which folder a workspace works in, made ready: its existing worktree, a new worktree on a branch
// of its own, or the project folder.

#include "src/workspaces/worktree/branches.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

struct WorktreeInfo {
    std::string path;
    std::optional<std::string> branch;
    bool is_worktree = false;
    bool created = false;
    std::uint32_t file_count = 0;
    std::optional<std::string> base_ref;
    std::optional<std::uint32_t> copied_file_count;
    std::optional<std::string> requested_base_missed;
    std::optional<std::string> kept_dir;
};

void to_json(nlohmann::ordered_json& j, const WorktreeInfo& v);

struct PrepareInputs {
    stdfs::path project_path;
    std::string project_slug;
    std::string workspace_id;
    std::string source;  // "folder", "local_git", "scratch", "github" ...
    std::optional<std::string> stored_dir;
    std::optional<std::string> stored_branch;
    bool reuse_existing_branch = true;  // the workspace is missing or not "initializing"
    std::optional<std::string> base_branch;
    std::optional<std::int64_t> base_pr;
    AccountLookup account;  // for a "github_username" branch prefix
};

// Copies the ignored files the project's configuration includes into a new worktree; answers how many.
std::uint32_t copy_included_files(const stdfs::path& project, const stdfs::path& worktree);

// Throws AppError.
WorktreeInfo prepare(const db::Db& db, const PrepareInputs& in);
WorktreeInfo prepare_with_policy(const db::Db& db, const PrepareInputs& in, bool git_enabled, bool isolated,
                                 const std::optional<std::string>& project_id,
                                 const std::optional<stdfs::path>& in_place_root);
WorktreeInfo prepare_in_place(const stdfs::path& project_path, const stdfs::path& parent, std::string_view workspace_id,
                              std::string_view source, const std::optional<std::string>& stored_dir,
                              const std::optional<std::string>& stored_branch, bool git_enabled,
                              const std::optional<std::string>& project_id,
                              const std::optional<stdfs::path>& in_place_root);

}  // namespace klavora::worktree
