#pragma once
// Bringing an archived workspace back: its worktree re-adopted or re-created on the archived
// branch (or a new one at the archived commit), the archive checkpoint restored, the archived
// `.context` put back and the parked files merged in; then the archive refs go.

#include "src/workspaces/worktree/prepare.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::worktree_archive {

namespace stdfs = std::filesystem;

struct UnarchiveInputs {
    std::string workspace_id;
    stdfs::path project_path;
    std::string project_slug;
    std::string source;
    std::optional<std::string> archived_branch, archived_commit, archived_worktree_path, archived_context_path;
    bool use_new_branch = false;
    bool force = false;
    worktree::AccountLookup account;  // for a "github_username" branch prefix
};

// Throws AppError; the workspace then stays archived and a later attempt picks up what exists.
worktree::WorktreeInfo unarchive_for_workspace(const db::Db& db, const UnarchiveInputs& in);

// The kept folder of the restore, or none. Throws AppError with the message for the user.
std::optional<std::string> restore_archive_checkpoint(const stdfs::path& worktree, const stdfs::path& project_path,
                                                      std::string_view workspace_id);

struct ContextRestore {
    bool restored = false;
    std::optional<std::string> kept_dir;
};
// Throws AppError with the message for the user.
ContextRestore restore_context(const stdfs::path& worktree, std::string_view workspace_id,
                               const std::optional<std::string>& archived_context_path,
                               const std::optional<std::string>& kept_dir);

// Merges the parked files back into the worktree; what cannot go back is set aside. Never fails.
void restore_parked_files(const stdfs::path& worktree, std::string_view workspace_id);

}  // namespace klavora::worktree_archive
