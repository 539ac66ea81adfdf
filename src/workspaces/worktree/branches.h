#pragma once
// Branch names of workspaces: the project's prefix, forming, numbering and stripping names,
// placeholder and ownership tests, and a readable name made from a branch.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

// The account the GitHub command-line tool is signed in with, none when signed out; a
// "github_username" branch prefix is made from it. The program hands in its lookup.
using AccountLookup = std::function<std::optional<std::string>()>;

// Branches of workspaces made by earlier versions.
inline constexpr std::string_view LEGACY_BRANCH_PREFIX = "klavora/";

// The project's configured prefix kind ("github_username", "custom" or none) made into a prefix.
std::optional<std::string> branch_prefix_for_project(const stdfs::path& project_path,
                                                     const std::optional<std::string>& project_id,
                                                     const AccountLookup& account);
// Non-empty, safe for git and ending in "/", "-", "_" or "."; none when nothing usable remains.
std::optional<std::string> sanitize_branch_prefix(std::string_view raw);
std::optional<std::string> branch_prefix_for_workspace_id(const db::Db& db, std::string_view workspace_id,
                                                          const AccountLookup& account);

std::string prefixed_branch(const std::optional<std::string>& prefix, std::string_view name);
// tokyo -> tokyo-v1, tokyo-v2 -> tokyo-v3.
std::string dedupe_name(std::string_view name);
std::string dedupe_branch_preserving_prefix(std::string_view branch, const std::optional<std::string>& prefix);
// A view into `branch`.
std::string_view strip_configured_or_legacy_prefix(std::string_view branch, const stdfs::path& project_path,
                                                   const std::optional<std::string>& project_id,
                                                   const AccountLookup& account);
std::string_view strip_legacy_or_prefix(std::string_view branch, const std::optional<std::string>& prefix);
std::string strip_branch_prefix_for_workspace(const db::Db& db, std::string_view workspace_id, std::string_view branch,
                                              const AccountLookup& account);

bool is_workspace_placeholder_branch(const stdfs::path& project_path, const std::optional<std::string>& project_id,
                                     std::string_view stem, std::string_view branch, const AccountLookup& account);
bool workspace_owned_branch(const db::Db& db, std::string_view workspace_id, std::string_view branch);
bool branch_is_owned_for_workspace(const db::Db& db, std::string_view workspace_id, std::string_view branch);
bool branch_is_owned_for_worktree(const db::Db& db, const stdfs::path& worktree, std::string_view branch);

// fix-login_flow -> Fix login flow.
std::string prettify_branch_segment(std::string_view text);

}  // namespace klavora::worktree
