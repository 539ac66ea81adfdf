#pragma once
// The `.context` folder of a workspace and the ignore lines that keep it (and other folders of
// the application) out of git. Nothing here reports an error: a step that fails is skipped.

#include <filesystem>
#include <string_view>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

void seed_context_dir(const stdfs::path& worktree);
// Appends the line unless a line of the file, trimmed, equals it. A file that exists but cannot be
// read as UTF-8 text is left alone.
void append_line_once(const stdfs::path& file, std::string_view line);
void ensure_gitignore_line(const stdfs::path& folder, std::string_view line);
void ensure_git_exclude_line(const stdfs::path& folder, std::string_view line);
void ensure_workspace_child_exclude_line(const stdfs::path& folder);
void backfill_context_gitignores(const std::vector<stdfs::path>& project_folders);

}  // namespace klavora::worktree
