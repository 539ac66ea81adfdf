#pragma once
// Where a new workspace branch starts: a pull request's head, a base branch or the remote's
// default branch, freshly fetched when possible, else the local HEAD.

#include <filesystem>
#include <optional>
#include <string>
#include <cstdint>

namespace klavora::worktree {

namespace stdfs = std::filesystem;

struct StartPoint {
    std::string start;                         // "origin/<branch>", a commit id or "HEAD"
    std::optional<std::string> missed_base;    // "PR #<n>" or "branch '<name>'"
};

// Fetches one branch from origin (30 s), skipped when the same branch of the same repository was
// fetched less than 10 s ago. Throws AppError with the failure text.
void fetch_remote(const stdfs::path& repo, const std::string& branch);
// Never fails.
StartPoint resolve_start_point(const stdfs::path& repo, const std::optional<std::string>& base_branch,
                               std::optional<std::int64_t> base_pr);
// Callers hold the repository's fetch lock.
void learn_remote_default(const stdfs::path& repo);

struct ScratchRemote {
    std::string remote_url, default_branch;
};
// Takes the repository's fetch lock itself.
std::optional<ScratchRemote> scratch_remote_info(const stdfs::path& repo);

}  // namespace klavora::worktree
