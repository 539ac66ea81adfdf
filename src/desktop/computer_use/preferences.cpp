#include "src/desktop/computer_use/preferences.h"

#include "platform/process/process.h"
#include "src/agents/agent_turns/turn_services.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"
#include "src/workspaces/config/resolve.h"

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
Json read_rolled_back(const Stores& stores, Read&& read) {
    std::unique_lock<std::mutex> lock;
    if (stores.browsers) lock = std::unique_lock(stores.browsers->access());
    auto conn = stores.db.write();
    sqlite::Tx tx(*conn, kSettingsLabel, sqlite::Tx::Mode::Deferred);  // only reads
    Json preferences = read_preferences(*conn);
    if (stores.browsers) stores.browsers->attach(preferences);
    else preferences["browserConnections"] = Json::array();
    read(*conn, preferences);
    return preferences;
}

// Runs one statement of a settings save; its failure is labelled for the user.
template <class... A>
void run_labelled(sqlite::Conn& conn, std::string_view sql, const A&... args) {
    try {
        conn.prepare(sql).bind_all(args...).run();
    } catch (const sqlite::SqlError& e) {
        throw labelled(kSettingsLabel, e.what());
    }
}

void upsert(sqlite::Conn& conn, std::string_view key, std::string_view value) {
    run_labelled(conn, "INSERT INTO settings(key,value) VALUES (?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
                 key, value);
}

// The member under `key`, or none when it is absent.
std::optional<Json> member(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return *it;
}

bool is_string_member(const Json& object, std::string_view key) {
    auto value = member(object, key);
    return value && value->is_string();
}

void remove_bundle(Json& apps, const Json& bundle_id) {
    Json kept = Json::array();
    for (auto& entry : apps) {
        bool same = entry.is_object() && entry.contains("bundleId") && entry["bundleId"].is_string() &&
                    entry["bundleId"] == bundle_id;
        if (!same) kept.push_back(std::move(entry));
    }
    apps = std::move(kept);
}

// The pending approval of the chat as an allowed-application entry; throws the refusals.
Json remembered_entry(const Approvals& approvals, const std::string& chat_id, const Json& args) {
    auto approval = approvals.get(chat_id);
    constexpr const char* kExpired = "This app approval has expired";
    if (!approval || member(*approval, "id") != member(args, "id")) throw AppError::other(kExpired);
    if (auto kind = member(*approval, "kind"); kind && *kind == "foreground") throw AppError::other(kExpired);
    if (!is_string_member(*approval, "identity")) throw AppError::other("This app identity cannot be remembered yet");
    if (!is_string_member(*approval, "bundleId")) throw AppError::other("App identity was not verified");
    Json entry = Json::object();
    entry["bundleId"] = (*approval)["bundleId"];
    entry["app"] = member(*approval, "app").value_or(Json());
    entry["identity"] = (*approval)["identity"];
    entry["path"] = member(*approval, "path").value_or(Json());
    return entry;
}

}  // namespace

void Approvals::set(const std::string& chat_id, Json approval) {
    std::lock_guard lock(mutex_);
    by_chat_[chat_id] = std::move(approval);
}

void Approvals::remove(const std::string& chat_id) {
    std::lock_guard lock(mutex_);
    by_chat_.erase(chat_id);
}

std::optional<Json> Approvals::get(const std::string& chat_id) const {
    std::lock_guard lock(mutex_);
    auto it = by_chat_.find(chat_id);
    if (it == by_chat_.end()) return std::nullopt;
    return it->second;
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

Json preferences(const Stores& stores) {
    return read_rolled_back(stores, [](sqlite::Conn&, Json&) {});
}

Json preferences_for_turn(const std::string& chat_id, const std::optional<std::string>& task_id,
                          const std::string& turn_id, bool unattended, const Stores& stores) {
    return read_rolled_back(stores, [&](sqlite::Conn& tx, Json& preferences) {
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

void save_preferences(const db::Db& db, const Approvals& approvals, const std::string& chat_id,
                      std::string_view operation, const Json& args) {
    auto conn = db.write();
    sqlite::Tx tx(*conn, kSettingsLabel);
    if (operation == "configure") {
        auto enabled = member(args, "enabled");
        if (!enabled || !enabled->is_boolean()) throw AppError::other("Missing Computer Use switch value");
        upsert(*conn, "computer_use_enabled", enabled->get<bool>() ? "true" : "false");
    }
    if (operation == "policy") {
        struct Mode {
            std::string_view key, setting, first, second;
        };
        for (const Mode& mode : {Mode{"approvalMode", "computer_use_approval_mode", "ask", "auto"},
                                 Mode{"interactionMode", "computer_use_interaction_mode", "foregroundAllowed", "background"}}) {
            auto value = member(args, mode.key);
            if (!value) continue;
            if (!value->is_string() || (*value != mode.first && *value != mode.second))
                throw AppError::other("Invalid Computer Use " + std::string(mode.key));
            upsert(*conn, mode.setting, value->get<std::string>());
        }
    }
    std::string stored;
    try {
        auto stmt = conn->prepare("SELECT value FROM settings WHERE key = ?1");
        stmt.bind(1, "computer_use_allowed_apps");
        stored = stmt.step() ? stmt.text(0) : "[]";
    } catch (const sqlite::SqlError& e) {
        throw labelled(kSettingsLabel, e.what());
    }
    Json apps = parse_allowed_apps(stored);
    if (operation == "revoke_app") {
        auto bundle = member(args, "bundleId");
        if (!bundle || !bundle->is_string()) throw AppError::other("Missing app identifier");
        remove_bundle(apps, *bundle);
    } else if (operation == "approve") {
        if (member(args, "allowed") != Json(true) || member(args, "remember") != Json(true)) return;
        Json entry = remembered_entry(approvals, chat_id, args);
        remove_bundle(apps, entry["bundleId"]);
        apps.push_back(std::move(entry));
    } else if (operation != "configure" && operation != "policy") {
        return;
    }
    upsert(*conn, "computer_use_allowed_apps", apps.dump());
    run_labelled(*conn,
                 "INSERT INTO settings(key,value) VALUES (?1,'1') ON CONFLICT(key) DO UPDATE SET "
                 "value=CAST(CAST(value AS INTEGER)+1 AS TEXT)",
                 "computer_use_revision");
    tx.commit(kSettingsLabel);
}

void save_browser_connection(const Stores& stores, const Json& request, bool skip_when_saved) {
    if (!stores.browsers) throw AppError::other(computer_browser::kConnectionsUnavailable);
    std::lock_guard lock(stores.browsers->access());
    if (skip_when_saved) {
        auto text = [&](std::string_view key) {
            auto value = member(request, key);
            return value && value->is_string() ? value->get<std::string>() : std::string();
        };
        if (stores.browsers->has_saved_token(text("browser"), text("token"))) return;
    }
    static const Approvals none;
    save_preferences(stores.db, none, "__computer_use_settings__", "policy", Json::object());
    stores.browsers->save(request);
}

Json with_controls(Json preferences, bool controls) {
    if (preferences.is_object() && !preferences.contains("controls")) preferences["controls"] = controls;
    return preferences;
}

bool enterprise_privacy_on(const db::Db& db) {
    try {
        if (config::resolve_user(config::Sources{db}).enterprise_data_privacy) return true;
    } catch (const std::exception& e) {
        logging::debug("klavora::computer_use", std::string("configuration unreadable for enterprise privacy: ") + e.what());
    }
    try {
        auto conn = db.read();
        auto selected = settings::get(*conn, "account_workspace_id");
        auto cache = settings::get(*conn, "desktop_auth_account_cache");
        if (!selected || !cache) return false;
        auto workspace = Json::parse(*selected, nullptr, false);
        auto account = Json::parse(*cache, nullptr, false);
        if (!workspace.is_string() || !account.is_object()) return false;
        auto workspaces = member(account, "workspaces");
        if (!workspaces || !workspaces->is_array()) return false;
        for (const auto& entry : *workspaces) {
            if (!is_string_member(entry, "id") || entry["id"] != workspace) continue;
            auto settings_object = member(entry, "settings");
            auto privacy = settings_object ? member(*settings_object, "enterprise_data_privacy") : std::nullopt;
            return privacy && privacy->is_boolean() && privacy->get<bool>();
        }
    } catch (const std::exception& e) {
        logging::debug("klavora::computer_use", std::string("account settings unreadable for enterprise privacy: ") + e.what());
    }
    return false;
}

std::string helper_path() {
    // <prefix>/share/klavora holds the resources; the programs are in <prefix>/bin.
    return (std::filesystem::path(platform::process::resource_dir()) / ".." / ".." / "bin" / "KlavoraRodariraZuv")
        .lexically_normal()
        .string();
}

std::string browser_runtime_path() {
    return (std::filesystem::path(platform::process::resource_dir()) / "browser-control" / "runtime").string();
}

void install_into(agent_turns::TurnServices& services, Stores stores) {
    services.computer_use_switch_on = [db = stores.db] { return switch_on(db); };
    services.computer_use_preferences_for_turn = [stores](const std::string& chat_id,
                                                          const std::optional<std::string>& task_id,
                                                          const std::string& turn_id, bool unattended) {
        return preferences_for_turn(chat_id, task_id, turn_id, unattended, stores);
    };
    services.computer_use_preferences = [stores] { return preferences(stores); };
}

}  // namespace klavora::computer_use
