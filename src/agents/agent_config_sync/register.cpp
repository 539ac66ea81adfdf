#include "src/agents/agent_config_sync/register.h"

#include "src/agents/agent_config_sync/sync.h"

namespace klavora::agent_config_sync {

void add_commands(dispatch::CommandTable& t) {
    auto db_of = [](const dispatch::Call& c) {
        auto db = c.app().state().try_get<db::Db>();
        return db ? *db : db::Db();
    };
    t.add_task_pool("sync_agent_configs", "agent config sync task: ", [db_of](dispatch::Call& c) -> dispatch::PoolJob {
        return [db = db_of(c)] { return dispatch::Json(sync_agent_configs_blocking(db).to_json()); };
    });
    t.add_task_pool("import_claude_desktop_mcp_config", "mcp import task: ", [db_of](dispatch::Call& c) -> dispatch::PoolJob {
        return [db = db_of(c)] { return dispatch::Json(import_claude_desktop_mcp_config_blocking(db)); };
    });
}

}  // namespace klavora::agent_config_sync
