#include "src/fs_commands/register.h"

#include "src/fs_commands/fs_rules.h"

#include <nlohmann/json.hpp>

namespace klavora::fs_commands {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

void add_commands(dispatch::CommandTable& t) {
    t.add_task_pool("fs_path_kinds", "fs task join: ", [](Call& c) -> PoolJob {
        return [paths = c.arg<std::vector<std::string>>("paths")] { return Json(path_kinds(paths)); };
    });
}

}  // namespace klavora::fs_commands
