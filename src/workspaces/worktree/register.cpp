#include "src/workspaces/worktree/register.h"

#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/git_names/branch_name.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/naming_sync.h"
#include "src/workspaces/worktree/util.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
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

WorktreeInfo worktree_prepare(const db::Db& db, const PrepareCommandArgs& args, const AccountLookup& account) {
    // The folders git works in come from the database; the caller's copies only have to agree.
    std::optional<db::Workspace> w;
    try {
        w = db.workspaces().find_workspace(args.workspace_id);
    } catch (const AppError&) {
        throw AppError::other(fmt::format("worktree_prepare: unknown workspace: {}", args.workspace_id));
    }
    db::Project project;
    try {
        project = db.projects().find_project(w->project_id);
    } catch (const AppError&) {
        throw AppError::other(fmt::format("worktree_prepare: the workspace's project {} is missing", w->project_id));
    }
    if (!is_plain_path_segment(project.slug))
        throw AppError::other(fmt::format("worktree_prepare: project slug {:?} is not a plain folder name", project.slug));
    if (!args.project_path.empty() &&
        detail::canonical_or_same(args.project_path) != detail::canonical_or_same(project.path))
        throw AppError::other("worktree_prepare: projectPath is not the folder of the workspace's project");
    if (!args.project_slug.empty() && args.project_slug != project.slug)
        throw AppError::other("worktree_prepare: projectSlug is not the slug of the workspace's project");
    if (!args.source.empty() && args.source != project.source)
        throw AppError::other("worktree_prepare: source is not the source of the workspace's project");
    PrepareInputs in;
    in.project_path = project.path;
    in.project_slug = project.slug;
    in.workspace_id = args.workspace_id;
    in.source = project.source;
    in.reuse_existing_branch = !(w && w->state == "initializing");
    in.base_branch = trimmed(args.base_branch);
    if (in.base_branch) in.base_branch = git_names::checked_branch_name(*in.base_branch, "baseBranch");
    if (!in.base_branch && in.source != "folder" && w) {
        in.base_branch = trimmed(w->initialization_parent_branch);
        if (!in.base_branch) {
            try {
                in.base_branch = trimmed(db.projects().find_project(w->project_id).default_branch);
            } catch (const AppError&) {
                // Unknown project: no base branch, as for a project without a default.
            }
        }
    }
    in.base_pr = args.base_pr_number;
    in.account = account;
    if (w) {
        in.stored_dir = w->directory_name;
        in.stored_branch = w->branch;
    }
    auto info = prepare(db, in);
    sync_workspace_naming(db, args.workspace_id, info, account);
    return info;
}

void add_commands(dispatch::CommandTable& t, AccountLookup account, db::Db db) {
    t.add_task_pool("worktree_prepare", "join: ", [db, account](Call& c) -> PoolJob {
        PrepareCommandArgs a;
        if (auto* json = c.payload().json(); json && json->is_object() && json->contains("args")) {
            auto r = c.arg<agent_turns::WorktreePrepareArgs>("args");
            a = {r.project_path, r.project_slug, r.workspace_id, r.source, r.base_branch, r.base_pr_number};
        } else {  // the earlier shape, with the fields at the top level
            a = {c.arg<std::string>("projectPath"),
                 c.arg<std::string>("projectSlug"),
                 c.arg<std::string>("workspaceId"),
                 c.arg<std::string>("source"),
                 c.arg<std::optional<std::string>>("baseBranch"),
                 c.arg<std::optional<std::int64_t>>("basePrNumber")};
        }
        return [db, a, account] { return Json(worktree_prepare(db, a, account)); };
    });
    t.add_task_pool("workspace_branch_prefix", "join: ", [db, account](Call& c) -> PoolJob {
        return [db, account, id = c.arg<std::string>("workspaceId")] {
            auto prefix = branch_prefix_for_workspace_id(db, id, account);
            return prefix ? Json(*prefix) : Json(nullptr);
        };
    });
    t.add_task("apple_developer_tools_installed", [](Call&) { return Json(apple_developer_tools_have_git()); });
}

}  // namespace klavora::worktree
