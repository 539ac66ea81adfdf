#pragma once
// The list of a workspace's changed files for the review panel, computed with git.

#include "src/workspaces/workspace_changes/git_queries.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::workspace_changes {

struct FileChange {
    std::string path;    // relative to the workspace folder, as git prints it
    std::string status;  // "added", "modified", "deleted", "renamed", "copied" or "conflicted"
    std::uint64_t lines_added = 0;
    std::uint64_t lines_removed = 0;
    bool is_binary = false;
    bool operator==(const FileChange&) const = default;
};

// {"path", "status", "linesAdded", "linesRemoved", "isBinary"} in that order.
void to_json(nlohmann::ordered_json& j, const FileChange& change);
void to_json(nlohmann::json& j, const FileChange& change);

inline constexpr std::size_t kUntrackedLimit = 2000;
inline constexpr std::uint64_t kUntrackedCountLimit = 5 * 1024 * 1024;
inline constexpr std::size_t kBinaryProbe = 8192;

// git -c core.quotePath=false diff <mode> --relative <args...>; nothing when git fails.
std::optional<std::string> run_diff(const stdfs::path& folder, const std::string& mode,
                                    const std::vector<std::string>& args);
// The tracked changes from one numstat and one name-status run, in numstat order.
std::vector<FileChange> collect_changes(const stdfs::path& folder, const std::vector<std::string>& args);
// Tracked changes against `base` plus untracked files, conflicts marked, sorted by path, each path once.
std::vector<FileChange> workspace_changes_against(const stdfs::path& folder, const std::string& base);

// The parsers behind collect_changes.
std::string numstat_path(std::string_view printed);
std::vector<FileChange> join_diff_outputs(std::string_view numstat, std::string_view name_status);
// Lines of an untracked file and whether it counts as binary.
std::pair<std::uint64_t, bool> untracked_counts(const stdfs::path& file);

}  // namespace klavora::workspace_changes
