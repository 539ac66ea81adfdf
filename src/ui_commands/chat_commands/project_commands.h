#pragma once
// The steps of the project commands, as plain blocking functions over the database handle.

#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/storage/db/records.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

std::optional<std::string> stored_scratch_project_id(const db::Db& db);

db::Project project_create(const db::Db& db, const CreateProjectArgs& args);
void project_rename(const db::Db& db, std::string_view id, std::string_view name);
void project_delete(const db::Db& db, std::string_view id);
db::Project project_set_icon(const db::Db& db, std::string_view id, const std::optional<std::string>& icon);
db::Project project_set_icon_from_image(const db::Db& db, std::string_view id, std::string_view src_path);
db::Project project_refresh_github_icon(const db::Db& db, const RefreshGithubIconArgs& args);
db::Project project_sync_remote(const db::Db& db, std::string_view id);
db::Project project_set_default_branch(const db::Db& db, std::string_view id, std::string_view branch);
void project_set_script(const db::Db& db, std::string_view id, std::string_view script, bool setup);
nlohmann::ordered_json project_discard_automatic(const db::Db& db, std::string_view id);
nlohmann::ordered_json project_ensure_codex_remote_fallback(const db::Db& db);

// The project icon cache.
std::string cache_image_from_path(std::string_view src_path);
std::optional<std::string> download_github_avatar(std::string_view owner);

}  // namespace klavora::chat_commands
