#include "src/ui_commands/scheduled_commands/scratch_project.h"

#include "src/storage/db/projects.h"
#include "src/ui_commands/chat_commands/project_rules.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/logging/logging.h"

#include <nlohmann/json.hpp>

namespace klavora::scheduled_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::scheduled_commands";

std::optional<std::string> existing_scratch_project_id(sqlite::Conn& conn) {
    auto id = stored_scratch_project_id(conn);
    if (id && id->empty()) return std::nullopt;
    if (id && !sqlite::first(conn, "find scheduled project", "SELECT EXISTS (SELECT 1 FROM projects WHERE id = ?1)",
                                 sqlite::col_bool, *id)
                   .value_or(false))
        return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string> stored_scratch_project_id(sqlite::Conn& conn) {
    auto value = sqlite::first(conn, "read scheduled project id",
                                   "SELECT value FROM settings WHERE key = 'scheduled_scratch_project_id'",
                                   sqlite::col_text);
    if (!value) return std::nullopt;
    auto j = nlohmann::json::parse(*value, nullptr, false);
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
}

std::optional<std::string> scheduled_scratch_project_id(const db::Db& db) {
    auto conn = db.write();
    return existing_scratch_project_id(*conn);
}

db::Project scheduled_scratch_project_ensure(const db::Db& db) {
    bool created = false;
    std::string id;
    {
        auto conn = db.write();
        // Immediate: two windows ensuring at once must not make two projects.
        sqlite::Tx tx(*conn, "begin scheduled project", sqlite::Tx::Mode::Immediate);
        if (auto existing = existing_scratch_project_id(*conn)) {
            id = *existing;
        } else {
            auto project = chat_commands::prepare_scratch_project(db, kScratchProjectName, std::nullopt,
                                                                  chat_commands::kScheduledProjectDirLabel);
            db::ProjectStore::insert_project_with_tx(*conn, chat_commands::new_project_of(project), false);
            sqlite::run(*conn, "save scheduled project id",
                            "INSERT INTO settings (key, value) VALUES ('scheduled_scratch_project_id', ?1) "
                            "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
                            nlohmann::json(project.id).dump());
            id = project.id;
            created = true;
        }
        tx.commit("commit scheduled project");
    }
    if (created) {
        try {
            place_scratch_project_last_once(db);
        } catch (const AppError& e) {
            logging::warn(kLogTarget, std::string("place new scheduled project last failed: ") + e.what());
        }
    }
    return db.projects().find_project(id);
}

bool place_scratch_project_last_once(const db::Db& db) {
    auto conn = db.write();
    auto id = stored_scratch_project_id(*conn);
    if (!id) return false;
    sqlite::Tx tx(*conn, "place scheduled project begin");
    auto marker = nlohmann::json(*id).dump();
    auto state = sqlite::first(
        *conn, "place scheduled project read",
        "SELECT EXISTS (SELECT 1 FROM settings WHERE key = 'scheduled_project_placed_last' AND value = ?1), "
        "EXISTS (SELECT 1 FROM projects WHERE id = ?2)",
        [](const sqlite::Stmt& s) { return std::pair(s.boolean(0), s.boolean(1)); }, marker, *id);
    if (!state || state->first || !state->second) {
        tx.rollback();
        return false;
    }
    bool moved = sqlite::run(*conn, "place scheduled project move",
                                 "UPDATE projects SET position = (SELECT COALESCE(MAX(position), -1) + 1 FROM projects "
                                 "WHERE id != ?1) WHERE id = ?1 AND position != (SELECT COALESCE(MAX(position), -1) + 1 "
                                 "FROM projects WHERE id != ?1)",
                                 *id) > 0;
    sqlite::run(*conn, "place scheduled project marker",
                    "INSERT INTO settings (key, value) VALUES ('scheduled_project_placed_last', ?1) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
                    marker);
    tx.commit("place scheduled project commit");
    return moved;
}

}  // namespace klavora::scheduled_commands
