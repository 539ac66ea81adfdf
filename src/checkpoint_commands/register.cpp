#include "src/checkpoint_commands/register.h"

#include "src/checkpoint_commands/checkpoint_commands.h"
#include "src/commands/commands_args.h"

#include <nlohmann/json.hpp>

namespace klavora::checkpoint_commands {

namespace {

constexpr const char* kJoin = "join: ";

// Decodes `Args` under "args" and runs `body(git_unavailable, workspacePath, id)` on the blocking pool.
template <class Args, class Body>
void add(dispatch::CommandTable& table, std::string name, const GitUnavailable& git_unavailable, Body body) {
    table.add_task_pool(std::move(name), kJoin, [git_unavailable, body](dispatch::Call& c) -> dispatch::PoolJob {
        auto args = c.arg<Args>("args");
        return [git_unavailable, body, args = std::move(args)]() -> dispatch::Json {
            return body(git_unavailable, args.workspace_path, args.id);
        };
    });
}

}  // namespace

void add_commands(dispatch::CommandTable& table, GitUnavailable git_unavailable) {
    add<commands::CheckpointSaveArgs>(table, "checkpoint_save", git_unavailable, checkpoint_save);
    add<commands::CheckpointRestoreArgs>(table, "checkpoint_restore", git_unavailable,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, false);
                                         });
    add<commands::CheckpointRestoreArgs>(table, "checkpoint_restore_preflight", git_unavailable,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, true);
                                         });
    add<commands::CheckpointRestoreArgs>(table, "checkpoint_fork_preflight", git_unavailable, checkpoint_fork_preflight);
}

}  // namespace klavora::checkpoint_commands
