#pragma once
// The git and GitHub command-line runners of the git commands, and the small branch lookups
// they share. Everything here blocks: call it from the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::git_commands {

using OptText = std::optional<std::string>;

// What the runners need from the worktree code. Empty members: git is available everywhere, no
// branch counts as owned by a worktree and no GitHub account is signed in.
struct Services {
    std::function<bool(const std::filesystem::path& folder)> git_unavailable;
    std::function<bool(const std::string& worktree, const std::string& branch)> branch_owned;
    // The signed-in GitHub account, for a "github_username" branch prefix.
    std::function<std::optional<std::string>()> account;
};

struct Finished {
    int exit_code = -1;  // -1 when ended by a signal
    std::string out;
    std::string err;
    bool success() const { return exit_code == 0; }
};

// git -C <worktree> <args> with a time limit. Throws AppError "git {args}: {cause}" when git may not
// run for the folder, cannot start or times out; a non-zero exit is a normal result.
Finished git(const Services& services, const std::string& worktree, const std::vector<std::string>& args,
             std::chrono::seconds limit);
// gh <args> in the worktree with a time limit. Throws AppError "gh {args}: {cause}".
Finished gh(const std::string& worktree, const std::vector<std::string>& args, std::chrono::seconds limit);

std::string out_stdout(const Finished& run);
std::string out_message(const Finished& run);
std::string last_lines(const std::string& text, std::size_t n);

OptText current_branch(const Services& services, const std::string& worktree);
OptText upstream_head_branch(const Services& services, const std::string& worktree, const std::string& branch);
OptText origin_default_branch(const Services& services, const std::string& worktree);
bool local_branch_exists(const Services& services, const std::string& worktree, const std::string& branch);
std::uint32_t target_behind_count(const Services& services, const std::string& worktree, const OptText& target);

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace klavora::git_commands
