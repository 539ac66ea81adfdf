#include "src/ui_commands/checkpoint_commands/register.h"

#include "src/ui_commands/checkpoint_commands/checkpoint_commands.h"
#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/workspaces/workspace_changes/change_base.h"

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
    add<agent_turns::CheckpointSaveArgs>(table, "checkpoint_save", git_unavailable, checkpoint_save);
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_restore", git_unavailable,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, false);
                                         });
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_restore_preflight", git_unavailable,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, true);
                                         });
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_fork_preflight", git_unavailable, checkpoint_fork_preflight);
    table.add_task_pool("checkpoint_diff_summary", kJoin, [git_unavailable](dispatch::Call& c) -> dispatch::PoolJob {
        auto args = c.arg<agent_turns::CheckpointDiffSummaryArgs>("args");
        return [git_unavailable, args = std::move(args)]() -> dispatch::Json {
            const std::filesystem::path folder = args.workspace_path;
            if (git_unavailable && git_unavailable(folder)) return dispatch::Json::array();
            return workspace_changes::diff_summary(folder, args.pre_ref, args.post_ref);
        };
    });
}

}  // namespace klavora::checkpoint_commands
