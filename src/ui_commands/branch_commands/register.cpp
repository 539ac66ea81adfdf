#include "src/ui_commands/branch_commands/register.h"

#include "src/storage/db/projects.h"
#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/naming_sync.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace klavora::branch_commands {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

void add_commands(dispatch::CommandTable& t, Services services) {
    const db::Db db = services.db;
    const worktree::AccountLookup account = std::move(services.account);
    t.add_task_pool("suggest_branch", "join: ", [db, account, resolve_env = std::move(services.resolve_env)](Call& c) -> PoolJob {
        auto args = c.arg<SuggestBranchArgs>("args");
        auto managed = c.state<sidecar::ManagedSidecar>("sidecar");
        return [db, account, resolve_env, args, managed] {
            auto state = placeholder_check(db, args.workspace_id, account);
            if (!state) return Json(nullptr);
            sidecar::spawn(*managed);
            auto env = suggestion_environment(args, resolve_env);
            auto placeholder = worktree::strip_branch_prefix_for_workspace(db, args.workspace_id, state->placeholder, account);
            managed->send(suggest_branch_line(args, placeholder, state->prefix, env));
            return Json(nullptr);
        };
    });
    t.add_task_pool("apply_branch_suggestion", "join: ", [db, account](Call& c) -> PoolJob {
        return [db, account, a = c.arg<ApplyBranchSuggestionArgs>("args")] {
            std::vector<std::filesystem::path> folders;
            try {
                for (const auto& p : db.projects().list_projects()) folders.emplace_back(p.path);
            } catch (const AppError&) {
                // Without the project list no worktree is found and the suggestion is skipped (and logged).
            }
            auto applied = worktree::apply_suggested_branch(db, a.workspace_id, a.segment, folders, account);
            return applied ? Json(*applied) : Json(nullptr);
        };
    });
}

}  // namespace klavora::branch_commands
