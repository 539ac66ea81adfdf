#pragma once
// Small services of neighbouring modules that the stores need: the city catalogue's slug and
// tier rules, automatic project titles and chat title generation.

#include "src/storage/db/records.h"
#include "src/storage/sqlite/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {

inline constexpr std::int64_t kCityCatalogVersion = 3;

// The upsert of one message row with ?1..?12 as `append_message_with_conn` binds them.
extern const char* const kAppendMessageSql;

namespace cities {
// The folder name without a trailing revisit suffix ("-v" followed by digits up to the end).
std::string canonical_slug(std::string_view directory_name);
// 0 mythic .. 4 common, 255 when the slug is not in the catalogue.
int tier_for(std::string_view directory_name);
// "mythic", "legendary", "rare", "uncommon", "common", or "legacy".
std::string_view tier_text(int tier);
std::string display_name(std::string_view directory_name);
}  // namespace cities

namespace automatic_project_titles {
void mark(sqlite::Conn& tx, std::string_view project_id);
void adopt(sqlite::Conn& tx, std::string_view chat_id, std::string_view title);
bool bind(sqlite::Conn& conn, std::string_view project_id, std::string_view workspace_id, std::string_view chat_id);
std::optional<TitleTarget> applied_target(sqlite::Conn& conn, std::string_view chat_id);
}  // namespace automatic_project_titles

namespace chat_title_generation {
void enqueue(sqlite::Conn& tx, std::string_view chat_id, std::string_view prompt, const OptText& initial_title,
             std::int64_t now_ms);
std::int64_t now_ms();
}  // namespace chat_title_generation

// Schema steps of the opening sequence.
bool column_exists(sqlite::Conn& conn, std::string_view table, std::string_view column);
void add_column_if_missing(sqlite::Conn& conn, std::string_view table, std::string_view column, std::string_view declaration);
void apply_idempotent_migrations(sqlite::Conn& conn);
void ensure_legacy_database_is_empty(sqlite::Conn& conn, std::int64_t version);
void repair_legacy_workspace_mode_scope(sqlite::Conn& conn);
void rearm_app_mode_capabilities_instruction(sqlite::Conn& conn);
void compact_existing_path_backed_attachment_content(sqlite::Conn& conn);
namespace codex_remote_project {
void initialize(sqlite::Conn& tx);
}

}  // namespace klavora::db
