#pragma once
// Registers `workspace_archive` and `workspace_unarchive`.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree_archive/script.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace klavora::worktree_archive {

// What the archive reaches of the application besides the database.
struct Hooks {
    // Closes the workspace's terminals between capture and teardown.
    std::function<void(const std::string& workspace_id)> close_terminals;
    // The captured login-shell environment for scripts.
    std::function<worktree_archive::ScriptEnv()> shell_env;
    // The shell of the archive script; the user's login shell when empty.
    std::string shell;
    std::chrono::milliseconds script_limit = worktree_archive::kArchiveScriptLimit;
    // The signed-in GitHub account, for a "github_username" branch prefix.
    worktree::AccountLookup account;
};

// The body of `workspace_archive`: the workspace as stored afterwards. Throws AppError.
db::Workspace workspace_archive(const db::Db& db, const std::string& id, const std::optional<std::string>& mode,
                                const Hooks& hooks = {});
// The body of `workspace_unarchive`. Throws AppError; the workspace then stays archived.
worktree::WorktreeInfo workspace_unarchive(const db::Db& db, const std::string& id, bool use_new_branch, bool force,
                                           const worktree::AccountLookup& account);

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db(), Hooks hooks = {});

}  // namespace klavora::worktree_archive
