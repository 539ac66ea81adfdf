#include "src/ui_commands/config_commands/register.h"

#include "src/ui_commands/config_commands/config_commands.h"

namespace klavora::config_commands {

namespace {
constexpr const char* kJoin = "config task join: ";
}

void add_commands(dispatch::CommandTable& t, db::Db db) {
    using dispatch::Call;
    using dispatch::PoolJob;
    t.add_task_pool("config_get_user_layers", kJoin, [db](Call&) -> PoolJob {
        return [db] { return Json(config::resolve_user(config::Sources{db})); };
    });
    t.add_task_pool("config_get_for_project", kJoin, [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("projectId")] { return Json(config_get_for_project(db, id)); };
    });
    t.add_task_pool("config_set_field", kJoin, [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ConfigSetFieldArgs>("args")] { return Json(config_set_field(db, a)); };
    });
    t.add_task_pool("config_preview_files_to_copy", kJoin, [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("projectId");
        auto globs = c.arg<std::optional<std::vector<std::string>>>("globs");
        return [db, id, globs] { return Json(config_preview_files_to_copy(db, id, globs)); };
    });
}

}  // namespace klavora::config_commands
