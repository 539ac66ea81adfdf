#pragma once
// Small steps shared by the archive and unarchive sources.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::worktree_archive::detail {

inline constexpr std::string_view kLogTarget = "klavora::worktree_archive";

// The trimmed output of git, or none when it is empty or git failed.
std::optional<std::string> git_text(const std::filesystem::path& folder, const std::vector<std::string>& args);
// Whether git ran and exited with success.
bool git_ok(const std::filesystem::path& folder, const std::vector<std::string>& args);
// A folder itself, not a symbolic link to one.
bool real_dir(const std::filesystem::path& p);

}  // namespace klavora::worktree_archive::detail
