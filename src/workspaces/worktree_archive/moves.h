#pragma once
// Moving archived material between a worktree and the user data folder without ever replacing
// an existing entry or following a symbolic link out of the folders involved.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace klavora::worktree_archive {

namespace stdfs = std::filesystem;

// Renames without replacing: fails with EEXIST when the destination exists. On file systems
// without an exclusive rename it checks first (links not followed) and renames plainly.
std::error_code rename_no_replace(const stdfs::path& from, const stdfs::path& to);

// <user data>/archived-media; throws the AppError of the user data folder.
stdfs::path parked_files_root();
// <user data>/archived-contexts; throws the AppError of the user data folder.
stdfs::path archived_contexts_root();

// Moves the entries of `source` into `destination`, merging folders, never replacing anything.
// Entries that cannot go back stay in `source` and count as left aside.
void merge_dir_no_clobber(const stdfs::path& source, const stdfs::path& destination, std::size_t& restored,
                          std::size_t& left_aside);
// Deletes the folder when it holds nothing but folders that are empty in the same sense.
bool remove_empty_dirs(const stdfs::path& folder);

// Not empty, no root, and only ordinary components (no "." or "..").
bool is_normal_relative(const stdfs::path& p);
// Whether `relative` below `root` passes through a symbolic link before its last component.
bool passes_through_link(const stdfs::path& root, const stdfs::path& relative);

// A worktree folder may be deleted only when it is a real folder strictly inside the projects
// folder of the user data folder or inside the project folder (never the project itself).
bool deletable_worktree_folder(const stdfs::path& folder, const stdfs::path& project_path);
// Deletes such a folder with its content; failures are ignored.
void delete_worktree_folder(const stdfs::path& folder, const stdfs::path& project_path);

// The entry's error text the way the rest of the messages word it.
std::string error_text(const std::error_code& ec);

}  // namespace klavora::worktree_archive
