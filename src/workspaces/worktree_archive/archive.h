#pragma once
// Archiving a workspace: the capture keeps its uncommitted work in a checkpoint and pins its
// commit; the teardown parks the untracked files no checkpoint holds, moves `.context` aside and
// removes the worktree; optionally the workspace's branch goes too.

#include "src/workspaces/worktree/branches.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::worktree_archive {

namespace stdfs = std::filesystem;

// The `mode` of `workspace_archive` that discards an unfinished merge, rebase, cherry-pick or revert.
inline constexpr std::string_view kDiscardGitOperationState = "discardGitOperationState";

struct ArchiveOutcome {
    std::optional<std::string> branch;
    std::optional<std::string> head_commit;
    std::optional<std::string> worktree_path;
    std::optional<std::string> context_path;
};

std::string archive_checkpoint_id(std::string_view workspace_id);
std::string archive_checkpoint_ref(std::string_view workspace_id);
std::string archive_head_ref(std::string_view workspace_id);

// Throws AppError ("archive_checkpoint_failed: ...", "archive_git_busy: ..." or the save's own
// error) when the archive must not go on; nothing has been changed then.
ArchiveOutcome archive_capture_for_workspace(const db::Db& db, std::string_view workspace_id,
                                             const stdfs::path& project_path, std::string_view source,
                                             bool discard_git_operation, const worktree::AccountLookup& account);
// True when a checkpoint was written after the busy repository was dealt with. Throws AppError.
bool save_after_git_busy(const stdfs::path& worktree, const std::string& checkpoint_id, bool discard);
// Stages the unmerged paths; false (after a warning) when that is not possible.
bool stage_unmerged_paths(const stdfs::path& worktree);

// Best effort; every problem is logged.
void archive_teardown_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                    std::string_view source, const worktree::AccountLookup& account);
// Moves the files (relative to the worktree) into the workspace's parked files folder; answers
// how many were moved. Throws std::runtime_error with the text of the first failure.
std::size_t park_files(const stdfs::path& worktree, std::string_view workspace_id,
                       const std::vector<std::string>& relative_paths);

// Deletes the branch in the project unless it is empty or the default branch; failures are logged.
void delete_branch_on_archive(const stdfs::path& project_path, std::string_view branch,
                              const std::optional<std::string>& default_branch);

}  // namespace klavora::worktree_archive
