#include "src/workspaces/worktree_archive/register.h"

#include "platform/fs/durable_steps.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"

#include "src/workspaces/config/resolve.h"
#include "src/host/dispatch/command_helpers.h"
#include "src/base/error/error.h"
#include "src/workspaces/git_mutation/git_mutation.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/setup_runner/runner.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/naming_sync.h"
#include "src/workspaces/worktree/util.h"
#include "src/workspaces/worktree_archive/archive.h"
#include "src/workspaces/worktree_archive/steps.h"
#include "src/workspaces/worktree_archive/unarchive.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::worktree_archive {
namespace {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

using detail::kLogTarget;

// Script, teardown and branch deletion: nothing here fails the archive.
void teardown_phase(const db::Db& db, const db::Workspace& w, const db::Project& p,
                    const worktree_archive::ArchiveOutcome& outcome, const Hooks& hooks) {
    std::optional<config::ResolvedConfig> cfg;
    try {
        cfg = config::resolve(p.path, p.id, config::Sources{db});
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive of {}: configuration: {}", w.id, e.what()));
    }
    if (cfg && cfg->archive_script && !utf8::trim(*cfg->archive_script).empty() && outcome.worktree_path) {
        try {
            auto env = setup_runner::routing_vars({w.id, *outcome.worktree_path, p.path, w.name, p.default_branch});
            worktree_archive::run_archive_script(*outcome.worktree_path, *cfg->archive_script, env,
                                         {hooks.shell, hooks.shell_env, hooks.script_limit});
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("archive script failed to spawn: {}", e.what()));
        }
    }
    try {
        worktree_archive::archive_teardown_for_workspace(db, w.id, p.path, p.source, hooks.account);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive teardown of {}: {}", w.id, e.what()));
    }
    if (cfg && cfg->delete_branch_on_archive && outcome.branch)
        worktree_archive::delete_branch_on_archive(p.path, *outcome.branch, p.default_branch);
}

}  // namespace

db::Workspace workspace_archive(const db::Db& db, const std::string& id, const std::optional<std::string>& mode,
                                const Hooks& hooks) {
    auto w = db.workspaces().find_workspace(id);
    auto p = db.projects().find_project(w.project_id);
    auto lock_path = worktree::mutation_path_for_workspace(db, id, p.path, p.source, hooks.account);
    git_mutation::Guard guard;
    try {
        guard = git_mutation::acquire_blocking(lock_path.string(), [db](const std::filesystem::path& path) {
            return worktree::git_unavailable_for_path(db, path);
        });
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("resolve Git worktree lock: {}", e.what()));
    }

    w = db.workspaces().find_workspace(id);
    if (w.state == "archived") return w;
    p = db.projects().find_project(w.project_id);
    const bool discard = mode && *mode == worktree_archive::kDiscardGitOperationState;
    auto outcome = worktree_archive::archive_capture_for_workspace(db, id, p.path, p.source, discard, hooks.account);
    db.workspaces().archive_workspace(id, outcome.head_commit, outcome.branch, outcome.worktree_path,
                                      outcome.context_path);
    platform::fs::durable_step("archive:recorded");
    if (hooks.close_terminals) {
        try {
            hooks.close_terminals(id);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("archive of {}: close terminals: {}", id, e.what()));
        }
    }
    teardown_phase(db, w, p, outcome, hooks);
    return db.workspaces().find_workspace(id);
}

worktree::WorktreeInfo workspace_unarchive(const db::Db& db, const std::string& id, bool use_new_branch, bool force,
                                           const worktree::AccountLookup& account) {
    auto w = db.workspaces().find_workspace(id);
    auto p = db.projects().find_project(w.project_id);
    worktree_archive::UnarchiveInputs in{id,
                                 p.path,
                                 p.slug,
                                 p.source,
                                 w.archive_branch,
                                 w.archive_commit,
                                 w.archive_worktree_path,
                                 w.archive_context_path,
                                 use_new_branch,
                                 force,
                                 account};
    auto info = worktree_archive::unarchive_for_workspace(db, in);
    db.workspaces().unarchive_workspace(id);
    platform::fs::durable_step("unarchive:recorded");
    try {
        worktree::sync_workspace_naming(db, id, info, account);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("unarchive of {}: naming sync: {}", id, e.what()));
    }
    return info;
}

void add_commands(dispatch::CommandTable& t, db::Db db, Hooks hooks) {
    dispatch::db_command(t, "workspace_archive", [db, hooks](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto mode = c.arg<std::optional<std::string>>("mode");
        return [db, hooks, id, mode] { return Json(workspace_archive(db, id, mode, hooks)); };
    });
    dispatch::db_command(t, "workspace_unarchive", [db, account = hooks.account](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto use_new_branch = c.arg<std::optional<bool>>("useNewBranch").value_or(false);
        auto force = c.arg<std::optional<bool>>("force").value_or(false);
        return [db, id, use_new_branch, force, account] {
            return Json(workspace_unarchive(db, id, use_new_branch, force, account));
        };
    });
}

}  // namespace klavora::worktree_archive
