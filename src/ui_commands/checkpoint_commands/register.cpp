#include "src/ui_commands/checkpoint_commands/register.h"

#include "src/ui_commands/checkpoint_commands/checkpoint_commands.h"
#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/workspaces/workspace_changes/change_base.h"
#include "src/workspaces/worktree/location.h"

#include <nlohmann/json.hpp>

namespace klavora::checkpoint_commands {

namespace {

constexpr const char* kJoin = "join: ";

// Decodes `Args` under "args" and runs `body(git_unavailable, workspacePath, id)` on the blocking pool.
template <class Args, class Body>
void add(dispatch::CommandTable& table, std::string name, const GitUnavailable& git_unavailable, const db::Db& db,
         Body body) {
    table.add_task_pool(name, kJoin, [git_unavailable, body, db, name](dispatch::Call& c) -> dispatch::PoolJob {
        auto args = c.arg<Args>("args");
        return [git_unavailable, body, db, name, args = std::move(args)]() -> dispatch::Json {
            return body(git_unavailable, worktree::require_workspace_folder(db, args.workspace_path, name).string(),
                        args.id);
        };
    });
}

}  // namespace

void add_commands(dispatch::CommandTable& table, GitUnavailable git_unavailable, db::Db db) {
    add<agent_turns::CheckpointSaveArgs>(table, "checkpoint_save", git_unavailable, db, checkpoint_save);
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_restore", git_unavailable, db,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, false);
                                         });
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_restore_preflight", git_unavailable, db,
                                         [](const GitUnavailable& g, const std::string& path, const std::string& id) {
                                             return checkpoint_restore(g, path, id, true);
                                         });
    add<agent_turns::CheckpointRestoreArgs>(table, "checkpoint_fork_preflight", git_unavailable, db, checkpoint_fork_preflight);
    table.add_task_pool("checkpoint_diff_summary", kJoin, [git_unavailable, db](dispatch::Call& c) -> dispatch::PoolJob {
        auto args = c.arg<agent_turns::CheckpointDiffSummaryArgs>("args");
        return [git_unavailable, db, args = std::move(args)]() -> dispatch::Json {
            const auto folder = worktree::require_workspace_folder(db, args.workspace_path, "checkpoint_diff_summary");
            if (git_unavailable && git_unavailable(folder)) return dispatch::Json::array();
            return workspace_changes::diff_summary(folder, args.pre_ref, args.post_ref);
        };
    });
}

}  // namespace klavora::checkpoint_commands
