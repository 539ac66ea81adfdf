#pragma once
// Moves the data of earlier layouts into the current application and user data folders. It never
// replaces an existing file: whatever already lies at a destination stays, and the source stays
// beside it.

#include <filesystem>
#include <string>

namespace klavora::migration {

namespace stdfs = std::filesystem;

// Both phases; throws AppError with the failed step's text.
void ensure_migrated();

void move_if_exists(const stdfs::path& src, const stdfs::path& dst);
void merge_into_dest(const stdfs::path& src, const stdfs::path& dst);
void migrate_user_dir(const stdfs::path& src, const stdfs::path& dst);
void copy_dir_recursive(const stdfs::path& src, const stdfs::path& dst);
void migrate_from_pre_0_0_3(const stdfs::path& legacy_root, const stdfs::path& app_data);
void migrate_from_0_0_3_app_data(const stdfs::path& src, const stdfs::path& app_data);
void rewrite_workspace_paths(const stdfs::path& app_data, const stdfs::path& old_root, const stdfs::path& new_root);
void backup_db(const stdfs::path& db_path, const stdfs::path& folder);
void prune_backups(const stdfs::path& folder);

// The text left as MOVED.txt in an emptied legacy folder.
std::string moved_notice();

}  // namespace klavora::migration
