#pragma once
// What the worktree code reads from the project configuration and the GitHub command-line tool.
// The application installs its resolvers at start-up; until then the defaults below apply (branch
// prefix kind from the settings table, no GitHub account, no included files copied).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klavora::worktree {

struct GitSettings {
    std::string branch_prefix_type = "github_username";
    std::optional<std::string> branch_prefix;
    bool worktree_push_auto_setup_remote = true;
};

struct ConfigSource {
    // The effective configuration of a project root (the project id may be absent).
    std::function<GitSettings(const std::filesystem::path& root, const std::optional<std::string>& project_id)> resolve;
    // The signed-in account of the GitHub command-line tool.
    std::function<std::optional<std::string>()> github_account;
    // Copies the project's configured include files into a new worktree; returns how many.
    std::function<std::uint32_t(const std::filesystem::path& project, const std::filesystem::path& worktree)>
        copy_included_files;
};

// Replaces the resolvers; an empty member keeps its default.
void set_config_source(ConfigSource source);
GitSettings resolve_git_settings(const std::filesystem::path& root, const std::optional<std::string>& project_id);
std::optional<std::string> github_account();
std::uint32_t copy_configured_included_files(const std::filesystem::path& project, const std::filesystem::path& worktree);

}  // namespace klavora::worktree
