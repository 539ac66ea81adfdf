#pragma once
// The branch commands of a workspace: rename its branch, change the branch it merges into (moving
// an untouched worktree onto it), continue on a fresh branch from the latest target, and the two
// branch reads. The database follows git only after git succeeded.

#include "src/storage/db/db.h"
#include "src/ui_commands/git_commands/mutations.h"

#include <string>
#include <vector>

namespace klavora::git_commands {

GitActionResult git_rename_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                  const std::string& workspace_id, const std::string& new_branch);
GitActionResult git_continue_on_new_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id);
GitActionResult git_change_target_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                         const std::string& workspace_id, const std::string& target);
// Never fails: none on a detached HEAD or when git fails.
OptText git_current_branch(const Services& s, const std::string& worktree);
// The branches of origin, most recently committed first; empty when git fails.
std::vector<std::string> git_list_remote_branches(const Services& s, const std::string& worktree);

// The next name for continuing from `branch`: the prefix (configured or legacy) kept, the rest
// numbered (tokyo -> tokyo-v1, me/tokyo-v1 -> me/tokyo-v2).
std::string next_branch_name(const std::string& branch, const OptText& prefix, const std::string& stripped);

}  // namespace klavora::git_commands
