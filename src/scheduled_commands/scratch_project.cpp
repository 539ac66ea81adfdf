#include "src/scheduled_commands/scratch_project.h"

#include "src/chat_commands/project_rules.h"
#include "src/db/util.h"

#include <nlohmann/json.hpp>

namespace klavora::scheduled_commands {
namespace {

std::optional<std::string> existing_scratch_project_id(db::Conn& conn) {
    auto id = stored_scratch_project_id(conn);
    if (id && id->empty()) return std::nullopt;
    if (id && !db::detail::first(conn, "find scheduled project", "SELECT EXISTS (SELECT 1 FROM projects WHERE id = ?1)",
                                 db::detail::col_bool, *id)
                   .value_or(false))
        return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string> stored_scratch_project_id(db::Conn& conn) {
    auto value = db::detail::first(conn, "read scheduled project id",
                                   "SELECT value FROM settings WHERE key = 'scheduled_scratch_project_id'",
                                   db::detail::col_text);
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
    auto conn = db.write();
    // Immediate: two windows ensuring at once must not make two projects.
    db::Tx tx(*conn, "begin scheduled project", db::Tx::Mode::Immediate);
    if (auto id = existing_scratch_project_id(*conn)) {
        tx.commit("commit scheduled project");
        return db.find_project(*id);
    }
    auto project = chat_commands::prepare_scratch_project(db, kScratchProjectName, std::nullopt);
    db::Db::insert_project_with_tx(*conn, chat_commands::new_project_of(project), false);
    db::detail::run(*conn, "save scheduled project id",
                    "INSERT INTO settings (key, value) VALUES ('scheduled_scratch_project_id', ?1) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = datetime('now')",
                    nlohmann::json(project.id).dump());
    tx.commit("commit scheduled project");
    return project;
}

}  // namespace klavora::scheduled_commands
