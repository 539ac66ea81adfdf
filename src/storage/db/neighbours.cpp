#include "src/storage/automatic_project_titles/automatic_project_titles.h"
#include "src/workspaces/cities/cities.h"
#include "src/storage/db/internal.h"
#include "src/storage/sqlite/statements.h"

#include <cctype>
#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace cities {

std::string canonical_slug(std::string_view name) { return std::string(klavora::cities::canonical_slug(name)); }

int tier_for(std::string_view name) {
    auto tier = klavora::cities::tier_for(name);
    return tier ? static_cast<int>(*tier) : 255;
}

std::string_view tier_text(int tier) {
    switch (tier) {
    case 0: return "mythic";
    case 1: return "legendary";
    case 2: return "rare";
    case 3: return "uncommon";
    case 4: return "common";
    default: return "legacy";
    }
}

std::string display_name(std::string_view directory_name) { return klavora::cities::display_name(directory_name); }

}  // namespace cities

namespace automatic_project_titles {

void mark(sqlite::Conn& tx, std::string_view project_id) { klavora::automatic_project_titles::mark(tx, project_id); }

void adopt(sqlite::Conn& tx, std::string_view chat_id, std::string_view title) {
    klavora::automatic_project_titles::adopt(tx, chat_id, title);
}

bool bind(sqlite::Conn& conn, std::string_view project_id, std::string_view workspace_id, std::string_view chat_id) {
    return klavora::automatic_project_titles::bind(conn, project_id, workspace_id, chat_id);
}

std::optional<TitleTarget> applied_target(sqlite::Conn& conn, std::string_view chat_id) {
    auto target = klavora::automatic_project_titles::applied_target(conn, chat_id);
    if (!target) return std::nullopt;
    return TitleTarget{target->project_id, target->workspace_id};
}

}  // namespace automatic_project_titles

namespace chat_title_generation {

void enqueue(sqlite::Conn& tx, std::string_view chat_id, std::string_view prompt, const OptText& initial_title,
             std::int64_t now_ms) {
    if (initial_title) {
        run(tx, "chat title recovery",
            "INSERT OR IGNORE INTO chat_title_generation (chat_id, state, prompt, expected_title, next_attempt_at) "
            "SELECT id, 'pending', ?2, title, ?4 FROM chats WHERE id = ?1 AND (title = ?3 OR lower(title) = 'untitled')",
            chat_id, prompt, *initial_title, now_ms);
    }
    run(tx, "chat title recovery",
        "UPDATE chat_title_generation SET attempts = 0, "
        "request_id = CASE WHEN next_attempt_at > ?2 THEN request_id ELSE NULL END, "
        "next_attempt_at = MAX(next_attempt_at, ?2) "
        "WHERE chat_id = ?1 AND state = 'pending' AND attempts >= 3",
        chat_id, now_ms);
}

std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : ms;
}

}  // namespace chat_title_generation

namespace codex_remote_project {

void initialize(sqlite::Conn& tx) {
    auto present = sqlite::first(tx, "read Codex Remote project",
                                 "SELECT EXISTS (SELECT 1 FROM settings WHERE key = 'codex_remote_fallback_project_id')",
                                 sqlite::col_bool);
    if (present.value_or(false)) return;
    auto id = sqlite::first(tx, "find legacy Codex Remote project",
                            "SELECT id FROM projects WHERE source = 'scratch' AND name = 'Codex Remote' "
                            "ORDER BY position ASC, created_at ASC LIMIT 1",
                            sqlite::col_text);
    std::string value = id ? nlohmann::json(*id).dump() : "null";
    run(tx, "initialize Codex Remote project identity",
        "INSERT INTO settings (key, value) VALUES ('codex_remote_fallback_project_id', ?1)", value);
}

}  // namespace codex_remote_project

}  // namespace klavora::db
