#pragma once
// The pull-request commands: open it on GitHub, create it on the web, merge it, mark it ready,
// switch automatic merging, edit its title and body, and rerun its failed checks, all through `gh`.

#include "src/ui_commands/git_commands/mutations.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::git_commands {

inline constexpr std::string_view kNoOpenPr = "No open PR found for the current branch.";

// Throws AppError "path does not exist: {}" and runner failures.
GitActionResult git_open_in_github(const Services& s, const std::string& worktree);
GitActionResult git_create_pr_web(const Services& s, const std::string& worktree, const OptText& base_branch);
GitActionResult git_mark_pr_ready(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& pr);
// "rebase" and "merge" pick those methods; anything else squashes.
GitActionResult git_merge_pr(const Services& s, const std::string& worktree, const std::string& method);
GitActionResult git_enable_auto_merge(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& pr);
GitActionResult git_disable_auto_merge(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& pr);
GitActionResult git_update_pr_metadata(const Services& s, const std::string& worktree, std::uint32_t pr,
                                       const std::string& title, const std::string& body);
GitActionResult git_rerun_failed_checks(const Services& s, const std::string& worktree);

}  // namespace klavora::git_commands
