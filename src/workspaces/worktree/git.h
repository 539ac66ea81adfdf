#pragma once
// git as the worktree code runs it: one runner, the read-only repository queries built on it,
// making a folder a repository with one commit, whether git may run at all, and the per-workspace
// git policy (git enabled or not, own worktree or in place).

#include <cstdint>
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

// Text of the refusal when git must not run for a folder.
inline constexpr const char* kGitRefused = "git is not used for Klavora projects on a system without git";
// Author e-mail of the commit that makes a plain folder a repository.
inline constexpr const char* kInitAuthorEmail = "klavora@localhost";

struct RepoInfo {
    std::optional<std::string> remote_url, default_branch;
};

struct FolderGitInfo {
    std::optional<std::string> repo_root;  // the top level, canonical when possible
    bool is_bare = false, is_repo_root = false, has_head = false;
    std::optional<std::string> current_branch, remote_url, default_branch;
};

struct GitPolicy {
    bool git_enabled = true;
    bool isolated = true;
    std::optional<std::string> project_id;
};

// `git -C folder args...`: trimmed standard output, or AppError ("spawn git: {}",
// "git {} failed: {}", or the refusal).
std::string git_in(const stdfs::path& folder, const std::vector<std::string>& args);
// Raw standard output split at NUL bytes, empty pieces dropped; throws AppError like git_in.
std::vector<std::string> git_nul_list(const stdfs::path& folder, const std::vector<std::string>& args);

bool is_repo_root(const stdfs::path& folder);
bool branch_exists(const stdfs::path& repo, std::string_view branch);
// None for a detached head or any failure.
std::optional<std::string> current_branch_of(const stdfs::path& folder);
std::uint32_t count_tracked_files(const stdfs::path& folder);
std::vector<std::string> list_worktrees(const stdfs::path& repo);
RepoInfo read_repo_info(const stdfs::path& folder);
FolderGitInfo inspect_folder_git(const stdfs::path& folder);
// Throws the AppError of the first git command that failed.
void ensure_repo(const stdfs::path& folder);

// Whether a usable git program is installed: an executable `git` in a folder of PATH.
bool apple_developer_tools_have_git();
// Whether the folder holds an executable `git`, directly or in usr/bin.
bool developer_tools_have_git(const stdfs::path& folder);
// True when git must not run for the path (no git installed and the path belongs to a project or
// workspace that works without git). Database errors let git run.
bool git_unavailable_for_path(const db::Db& db, const stdfs::path& path);
// The same over the process-wide database.
bool git_unavailable_for_path(const stdfs::path& path);

GitPolicy workspace_git_policy(const db::Db& db, std::string_view workspace_id);
bool workspace_ran_turns(const db::Db& db, std::string_view workspace_id);
// No git installed and the workspace's policy has git disabled: callers then leave git alone.
bool git_skipped_for_workspace(const db::Db& db, std::string_view workspace_id);

}  // namespace klavora::worktree
