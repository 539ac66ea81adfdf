#pragma once
// The user's Computer Use preferences (five rows of the settings table) as one JSON object: the
// switch other parts test, the preferences an agent turn receives, the changes the control
// operations make, the pending app approvals they remember, and the paths the sidecar is given.
// Every operation blocks on the database; callers run them off the main thread. Failures throw
// AppError.

#include "src/desktop/browser_connections/browser_connections.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_turns {
struct TurnServices;
}

namespace klavora::computer_use {

using Json = nlohmann::ordered_json;

// Where the preferences live: the settings table and the saved browser connections (none: no
// connection is ever attached).
struct Stores {
    Stores(db::Db db = db::Db(), std::shared_ptr<computer_browser::BrowserConnections> browsers = nullptr)
        : db(std::move(db)), browsers(std::move(browsers)) {}
    db::Db db;
    std::shared_ptr<computer_browser::BrowserConnections> browsers;
};

// The approval the sidecar last reported for each chat, kept so the user can remember it.
class Approvals {
public:
    void set(const std::string& chat_id, Json approval);
    void remove(const std::string& chat_id);
    std::optional<Json> get(const std::string& chat_id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Json> by_chat_;
};

// Whether Computer Use is switched on: the setting "computer_use_enabled" is exactly "true".
bool switch_on(const db::Db& db = db::Db());
bool switch_on_with(sqlite::Conn& conn);

// The six keys enabled, globalEnabled, revision, approvalMode, interactionMode, alwaysAllowedApps.
Json read_preferences(sqlite::Conn& tx);

// The global preferences with the saved browser connections attached; nothing is written.
Json preferences(const Stores& stores = Stores());

// The preferences for one agent turn. Unattended turns get `enabled` and `unattended` only when
// the switch is on and the turn belongs to a running scheduled run allowed to use Computer Use.
Json preferences_for_turn(const std::string& chat_id, const std::optional<std::string>& task_id,
                          const std::string& turn_id, bool unattended, const Stores& stores = Stores());

// Whether a running scheduled run of `task_id` with this chat and turn belongs to a task that
// may use Computer Use unattended.
bool scheduled_run_permitted(sqlite::Conn& tx, std::string_view task_id, std::string_view chat_id,
                             std::string_view turn_id);

// Applies one settings operation of the control command (configure, policy, approve, revoke_app;
// others change nothing) in one immediate transaction that also counts the revision.
void save_preferences(const db::Db& db, const Approvals& approvals, const std::string& chat_id,
                      std::string_view operation, const Json& args);

// Saves a browser connection (counting the revision first); with `skip_when_saved`, a token
// already stored for that browser is not written again.
void save_browser_connection(const Stores& stores, const Json& request, bool skip_when_saved);

// The preferences with `controls` added when they are an object without one.
Json with_controls(Json preferences, bool controls);

// Whether enterprise data privacy is managed: by the user-level configuration or by the selected
// account workspace's settings. False on every failure.
bool enterprise_privacy_on(const db::Db& db = db::Db());

// The computer-use helper beside the application's program, and the browser-control runtime
// among its resources.
std::string helper_path();
std::string browser_runtime_path();

// Fills the Computer Use members of the turn commands' services.
void install_into(agent_turns::TurnServices& services, Stores stores = Stores());

}  // namespace klavora::computer_use
