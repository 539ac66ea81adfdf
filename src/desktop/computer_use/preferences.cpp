#include "src/desktop/computer_use/preferences.h"

#include "src/agents/agent_turns/turn_services.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>
#include <exception>

namespace klavora::computer_use {
namespace {

constexpr std::string_view kSettingsLabel = "Computer Use settings";

std::optional<std::string> read_setting(sqlite::Conn& conn, std::string_view key) {
    try {
        sqlite::Stmt stmt = conn.prepare("SELECT value FROM settings WHERE key=?1");
        stmt.bind(1, key);
        if (!stmt.step()) return std::nullopt;
        return stmt.text(0);
    } catch (const sqlite::SqlError& e) {
        throw labelled(kSettingsLabel, e.what());
    }
}

// Unsigned decimal with at most one leading "+"; anything else, overflow included, counts as 0.
std::uint64_t parse_revision(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

Json parse_allowed_apps(const std::string& text) {
    Json apps;
    try {
        apps = Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(e.what());
    }
    if (!apps.is_array()) throw AppError::json(std::string("invalid type: ") + apps.type_name() + ", expected an array");
    return apps;
}

// Runs `read` inside a transaction on the write connection that is always rolled back, holding
// the browser-connection lock so the connections attached match the revision read.
template <class Read>
Json read_rolled_back(const db::Db& db, Read&& read) {
    std::lock_guard lock(browser_access());
    auto conn = db.write();
    sqlite::Tx tx(*conn, kSettingsLabel, sqlite::Tx::Mode::Deferred);  // only reads
    Json preferences = read_preferences(*conn);
    attach(preferences);
    read(*conn, preferences);
    return preferences;
}

}  // namespace

std::mutex& browser_access() {
    static std::mutex access;
    return access;
}

bool switch_on(const db::Db& db) {
    auto conn = db.read();
    return switch_on_with(*conn);
}

bool switch_on_with(sqlite::Conn& conn) { return read_setting(conn, "computer_use_enabled") == "true"; }

Json read_preferences(sqlite::Conn& tx) {
    bool enabled = switch_on_with(tx);
    std::uint64_t revision = parse_revision(read_setting(tx, "computer_use_revision").value_or("0"));
    Json apps = parse_allowed_apps(read_setting(tx, "computer_use_allowed_apps").value_or("[]"));
    auto approval = read_setting(tx, "computer_use_approval_mode").value_or("auto");
    auto interaction = read_setting(tx, "computer_use_interaction_mode").value_or("foregroundAllowed");

    Json preferences = Json::object();
    preferences["enabled"] = enabled;
    preferences["globalEnabled"] = enabled;
    preferences["revision"] = revision;
    preferences["approvalMode"] = approval == "auto" ? "auto" : "ask";
    preferences["interactionMode"] = interaction == "foregroundAllowed" ? "foregroundAllowed" : "background";
    preferences["alwaysAllowedApps"] = std::move(apps);
    return preferences;
}

void attach(Json& preferences) {
    // No browser connections are saved on this system yet, so there are none to attach.
    preferences["browserConnections"] = Json::array();
}

Json preferences(const db::Db& db) {
    return read_rolled_back(db, [](sqlite::Conn&, Json&) {});
}

Json preferences_for_turn(const std::string& chat_id, const std::optional<std::string>& task_id,
                          const std::string& turn_id, bool unattended, const db::Db& db) {
    return read_rolled_back(db, [&](sqlite::Conn& tx, Json& preferences) {
        if (!unattended) return;
        bool permitted = preferences["enabled"] == true && task_id &&
                         scheduled_run_permitted(tx, *task_id, chat_id, turn_id);
        preferences["enabled"] = permitted;
        preferences["unattended"] = permitted;
    });
}

bool scheduled_run_permitted(sqlite::Conn& tx, std::string_view task_id, std::string_view chat_id,
                             std::string_view turn_id) {
    try {
        sqlite::Stmt stmt = tx.prepare(
            "SELECT EXISTS(SELECT 1 FROM scheduled_task_runs r JOIN scheduled_tasks t ON t.id=r.task_id "
            "WHERE r.task_id=?1 AND r.chat_id=?2 AND r.turn_id=?3 AND r.status='running' AND t.computer_use=1 "
            "AND t.agent_type IN ('codex','claude') AND t.plan_mode=0 AND t.auto_mode=1)");
        stmt.bind_all(task_id, chat_id, turn_id);
        stmt.step();
        return stmt.boolean(0);
    } catch (const sqlite::SqlError& e) {
        throw labelled("Computer Use run binding", e.what());
    }
}

void install_into(agent_turns::TurnServices& services, db::Db db) {
    services.computer_use_switch_on = [db] { return switch_on(db); };
    services.computer_use_preferences_for_turn = [db](const std::string& chat_id,
                                                      const std::optional<std::string>& task_id,
                                                      const std::string& turn_id, bool unattended) {
        return preferences_for_turn(chat_id, task_id, turn_id, unattended, db);
    };
    services.computer_use_preferences = [db] { return preferences(db); };
}

}  // namespace klavora::computer_use
