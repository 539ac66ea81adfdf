#pragma once
// What the project commands learn from git about a folder. git runs as a child process with an
// argument vector; every question that git cannot answer gives none.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::chat_commands {

struct RepoInfo {
    std::optional<std::string> remote_url, default_branch;
};

struct FolderGit {
    std::optional<std::string> repo_root;
    bool is_bare = false, is_repo_root = false, has_head = false;
    std::optional<std::string> current_branch, remote_url, default_branch;
};

// The trimmed standard output of `git -C folder args...` when it succeeds.
std::optional<std::string> git_output(const std::filesystem::path& folder, const std::vector<std::string>& args);
RepoInfo read_repo_info(const std::filesystem::path& folder);
// Asks the origin itself which branch its HEAD names (a pushed repository has no origin/HEAD yet).
std::optional<std::string> remote_default_branch(const std::filesystem::path& folder);
FolderGit inspect_folder_git(const std::filesystem::path& folder);

}  // namespace klavora::chat_commands
