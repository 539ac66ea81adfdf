#include "src/workspaces/worktree/register.h"

#include "src/base/error/error.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/naming_sync.h"
#include "src/workspaces/worktree/util.h"
#include "src/base/text/utf8.h"

#include <nlohmann/json.hpp>

namespace klavora::worktree {
namespace {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto t = utf8::trim(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

WorktreeInfo worktree_prepare(const db::Db& db, const PrepareCommandArgs& args) {
    std::optional<db::Workspace> w;
    try {
        w = db.find_workspace(args.workspace_id);
    } catch (const AppError&) {
    }
    PrepareInputs in;
    in.project_path = args.project_path;
    in.project_slug = args.project_slug;
    in.workspace_id = args.workspace_id;
    in.source = args.source;
    in.reuse_existing_branch = !(w && w->state == "initializing");
    in.base_branch = trimmed(args.base_branch);
    if (!in.base_branch && args.source != "folder" && w) {
        in.base_branch = trimmed(w->initialization_parent_branch);
        if (!in.base_branch) {
            try {
                in.base_branch = trimmed(db.find_project(w->project_id).default_branch);
            } catch (const AppError&) {
            }
        }
    }
    in.base_pr = args.base_pr_number;
    if (w) {
        in.stored_dir = w->directory_name;
        in.stored_branch = w->branch;
    }
    auto info = prepare(db, in);
    sync_workspace_naming(db, args.workspace_id, info);
    return info;
}

void add_commands(dispatch::CommandTable& t, db::Db db) {
    t.add_task_pool("worktree_prepare", "join: ", [db](Call& c) -> PoolJob {
        PrepareCommandArgs a{c.arg<std::string>("projectPath"),
                             c.arg<std::string>("projectSlug"),
                             c.arg<std::string>("workspaceId"),
                             c.arg<std::string>("source"),
                             c.arg<std::optional<std::string>>("baseBranch"),
                             c.arg<std::optional<std::int64_t>>("basePrNumber")};
        return [db, a] { return Json(worktree_prepare(db, a)); };
    });
    t.add_task_pool("workspace_branch_prefix", "join: ", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("workspaceId")] {
            auto prefix = branch_prefix_for_workspace_id(db, id);
            return prefix ? Json(*prefix) : Json(nullptr);
        };
    });
    t.add_task("apple_developer_tools_installed", [](Call&) { return Json(apple_developer_tools_have_git()); });
}

}  // namespace klavora::worktree
