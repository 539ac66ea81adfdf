#pragma once
// The rules the project commands share: slugs, reserved names, repository references, clone
// progress lines, the scratch seed files and the discarding of untouched automatic projects.

#include "src/storage/db/records.h"
#include "src/storage/sqlite/sqlite.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kGithubHost = "github.com";
bool iequals_ascii(std::string_view a, std::string_view b);

std::string slug_base(std::string_view name);
// A slug that no project has and that names nothing in the projects folder.
std::string unique_slug(const db::Db& db, std::string_view name);

bool is_reserved_project_name(std::string_view name);
bool may_retain_reserved_project_name(std::string_view requested, std::string_view current, std::string_view source,
                                      std::string_view folder);
std::optional<std::string> rename_refusal(std::string_view id, std::string_view name,
                                          const std::optional<std::string>& scheduled_project_id);
std::string reserved_name_error(std::string_view name);
// "backlog", "in-progress", "in-review", "done" or "canceled"; throws otherwise.
void validate_workspace_progress_status(std::string_view status);

struct RepoIdentity {
    std::optional<std::string> owner, name;
};
RepoIdentity parse_repo_identity(std::string_view reference);
// "https", "ssh", "shorthand" or "other".
std::string_view clone_link_kind(std::string_view url);

struct CloneProgress {
    std::string prefix;
    std::uint8_t pct;
};
std::optional<CloneProgress> parse_clone_progress(std::string_view line);

bool same_path(std::string_view a, std::string_view b);
std::optional<std::string> github_owner_for(const db::Project& project);
// The last component of a folder path as text, or "project".
std::string folder_name(const stdfs::path& path);

// Scratch seed files.
inline constexpr std::string_view kContextGitignore = "*\n!.gitignore\n";
bool scratch_gitignore_text(std::string_view text);
// The text of a small regular file (at most 4096 bytes, valid UTF-8), or none. Throws std::filesystem_error.
std::optional<std::string> seed_text(const stdfs::path& file);
bool holds_only_scratch_seeds(const stdfs::path& folder);
void remove_scratch_seeds(const stdfs::path& folder);

// Names the project kind in the folder-creation failure ("create {} dir {}: {}").
inline constexpr std::string_view kProjectDirLabel = "project";
inline constexpr std::string_view kScheduledProjectDirLabel = "scheduled project";

// Makes the folder and seeds of a new scratch project; the row is not stored.
db::Project prepare_scratch_project(const db::Db& db, std::string_view name, const std::optional<std::string>& app_mode,
                                    std::string_view dir_label = kProjectDirLabel);
db::NewProject new_project_of(const db::Project& p);
db::Project built_project(const db::NewProject& p);

// Empty when the project was discarded, else the reason it was kept.
std::optional<std::string> discard_automatic_project(sqlite::Conn& conn, const stdfs::path& projects_folder,
                                                     std::string_view project_id);

// Removes an "image:" icon's file when it lies in the icon cache.
void prune_cached_icon(const std::optional<std::string>& icon);

}  // namespace klavora::chat_commands
