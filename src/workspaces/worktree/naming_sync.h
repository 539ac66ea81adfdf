#pragma once
// Keeping a workspace's stored folder name, branch and automatic name in step with its worktree,
// and renaming a new workspace's placeholder branch to the branch an agent suggested.

#include "src/workspaces/worktree/branches.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

struct WorktreeInfo;

struct AppliedBranch {
    std::string branch;
    std::optional<std::string> workspace_name;
};

void to_json(nlohmann::ordered_json& j, const AppliedBranch& v);

// Never fails; failed writes are logged.
void sync_workspace_naming(const db::Db& db, std::string_view workspace_id, const WorktreeInfo& info,
                           const AccountLookup& account);
// None when the suggestion was skipped; throws AppError when the row cannot be read or git fails.
std::optional<AppliedBranch> apply_suggested_branch(const db::Db& db, std::string_view workspace_id,
                                                    std::string_view suggestion,
                                                    const std::vector<stdfs::path>& project_folders,
                                                    const AccountLookup& account);
// The slug a suggestion becomes before the prefix is added; may be empty.
std::string suggestion_slug(std::string_view suggestion, const stdfs::path& project_path,
                            const std::optional<std::string>& project_id, const AccountLookup& account);
bool auto_rename_workspace_enabled(const db::Db& db);
void backfill_workspace_naming(const db::Db& db, const std::vector<stdfs::path>& project_folders,
                               const AccountLookup& account);
// An open pull request exists for the branch or for the branch it tracks on origin (gh, 15 s).
bool open_pr_exists_for_current_or_upstream(const stdfs::path& worktree, std::string_view branch);

}  // namespace klavora::worktree
