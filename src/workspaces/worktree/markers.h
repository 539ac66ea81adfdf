#pragma once
// Marker files: in-place markers under the application data folder, which keep a workspace or
// a project working directly in its folder, and the workspace marker inside a worktree's
// `.context` folder, which ties the worktree to its workspace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::worktree {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kWorkspacesKind = "workspaces";
inline constexpr std::string_view kProjectsKind = "projects";

// Not empty, not "." or "..", no "/" and no NUL.
bool is_plain_path_segment(std::string_view text);
// <app data>/in-place; none when the application data folder cannot be resolved.
std::optional<stdfs::path> in_place_root();
// None for an id longer than 128 bytes or not a plain path segment.
std::optional<stdfs::path> in_place_marker(const stdfs::path& root, std::string_view kind, std::string_view id);
void write_in_place_marker(const stdfs::path& root, std::string_view kind, std::string_view id);
bool in_place_marker_exists(const std::optional<stdfs::path>& root, std::string_view kind, std::string_view id);
void mark_project_in_place(std::string_view project_id);

std::optional<std::string> read_workspace_marker(const stdfs::path& folder);
// Throws std::filesystem::filesystem_error when the write fails; callers may ignore it.
void write_workspace_marker(const stdfs::path& folder, std::string_view workspace_id);
// A folder holding a `.git` entry of any kind.
bool is_worktree_dir(const stdfs::path& folder);

}  // namespace klavora::worktree
