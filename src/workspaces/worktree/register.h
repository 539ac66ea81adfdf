#pragma once
// Registers the worktree commands: `worktree_prepare`, `workspace_branch_prefix` and
// `apple_developer_tools_installed`.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/workspaces/worktree/prepare.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::worktree {

struct PrepareCommandArgs {
    std::string project_path, project_slug, workspace_id, source;
    std::optional<std::string> base_branch;
    std::optional<std::int64_t> base_pr_number;
};

// The body of `worktree_prepare`: chooses the base branch, prepares and syncs the naming.
WorktreeInfo worktree_prepare(const db::Db& db, const PrepareCommandArgs& args, const AccountLookup& account);

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, AccountLookup account, db::Db db = db::Db());

}  // namespace klavora::worktree
