#include "src/agents/agents_scan/register.h"

#include "src/agents/agents_scan/scan.h"

namespace klavora::agents_scan {

void add_commands(dispatch::CommandTable& t) {
    t.add_task_pool("list_local_agents", "agents scan task: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        return [cwd = c.arg<std::optional<std::string>>("cwd")] { return dispatch::Json(list_local_agents(cwd)); };
    });
    t.add_task_pool("list_local_skills", "skills scan task: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        return [cwd = c.arg<std::optional<std::string>>("cwd"), provider = c.arg<std::optional<std::string>>("provider")] {
            return dispatch::Json(list_local_skills(cwd, provider));
        };
    });
}

}  // namespace klavora::agents_scan
