#include "src/agents/agent_turns/settings_commands.h"

#include "src/base/error/error.h"
#include "src/host/dispatch/command.h"

#include <fmt/format.h>
#include "src/storage/settings/settings.h"

namespace klavora::agent_turns {

std::optional<std::string> settings_get(const db::Db& db, const std::string& key) {
    auto conn = db.write();
    return settings::get(*conn, key);
}

void settings_set(const db::Db& db, const std::string& key, const std::string& value) {
    // Every reader of the settings table parses its values as JSON.
    if (!dispatch::Json::accept(value))
        throw AppError::other(fmt::format("settings_set: the value of {:?} is not JSON text", key));
    auto conn = db.write();
    settings::set(*conn, key, value);
}

dispatch::Json settings_list(const db::Db& db) {
    auto conn = db.write();
    dispatch::Json all = dispatch::Json::object();
    for (const auto& [key, row] : settings::list_all(*conn)) all[key] = row;
    return all;
}

void add_settings_commands(dispatch::CommandTable& t) {
    auto db_of = [](const dispatch::Call& c) {
        auto db = c.app().state().try_get<db::Db>();
        return db ? *db : db::Db();
    };
    t.add_task_pool("settings_get", "join: ", [db_of](dispatch::Call& c) -> dispatch::PoolJob {
        return [db = db_of(c), key = c.arg<std::string>("key")]() -> dispatch::Json {
            auto value = settings_get(db, key);
            return value ? dispatch::Json(*value) : dispatch::Json();
        };
    });
    t.add_task_pool("settings_set", "join: ", [db_of](dispatch::Call& c) -> dispatch::PoolJob {
        auto key = c.arg<std::string>("key");
        auto value = c.arg<std::string>("value");
        return [db = db_of(c), key, value]() -> dispatch::Json {
            settings_set(db, key, value);
            return nullptr;
        };
    });
    t.add_task_pool("settings_list", "join: ", [db_of](dispatch::Call& c) -> dispatch::PoolJob {
        return [db = db_of(c)]() -> dispatch::Json { return settings_list(db); };
    });
}

}  // namespace klavora::agent_turns
