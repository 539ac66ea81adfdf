#include "src/ui_commands/git_commands/register.h"

#include "src/base/error/error.h"
#include "src/ui_commands/git_commands/git_commands_args.h"
#include "src/ui_commands/git_commands/status_summary.h"
#include "src/workspaces/workspace_changes/change_base.h"
#include "src/workspaces/workspace_changes/file_diff.h"
#include "src/workspaces/worktree/location.h"

#include <nlohmann/json.hpp>

namespace klavora::git_commands {
namespace {

using dispatch::Call;
using Answer = dispatch::Json;
using dispatch::PoolJob;

constexpr const char* kJoin = "join: ";
constexpr const char* kNotTracked = "Changes aren't tracked for this project on this Mac.";

// A folder the caller names is worked on only when it is a known project or workspace folder.
std::string known_folder(const db::Db& db, const std::string& folder, std::string_view label) {
    return worktree::require_workspace_folder(db, folder, label).string();
}

}  // namespace

void add_commands(dispatch::CommandTable& table, Services services, db::Db db) {
    auto no_git = [services](const std::string& path) {
        return services.git_unavailable && services.git_unavailable(path);
    };

    table.add_task_pool("git_workspace_changes", kJoin, [no_git, db](Call& c) -> PoolJob {
        return [no_git, db, a = c.arg<GitWorkspaceChangesArgs>("args")]() mutable {
            a.workspace_path = known_folder(db, a.workspace_path, "git_workspace_changes");
            if (no_git(a.workspace_path)) return Answer::array();
            auto changes = a.merged_pr ? workspace_changes::workspace_changes_after_pr_merge(
                                             a.workspace_path, a.merged_pr_head_ref_oid, a.merged_pr_baseline_branch,
                                             a.workspace_id, db)
                                       : workspace_changes::workspace_changes(a.workspace_path, a.workspace_id, db);
            return Answer(changes);
        };
    });
    table.add_task_pool("git_file_diff", kJoin, [no_git, db](Call& c) -> PoolJob {
        return [no_git, db, a = c.arg<GitFileDiffArgs>("args")]() mutable {
            a.workspace_path = known_folder(db, a.workspace_path, "git_file_diff");
            if (no_git(a.workspace_path)) throw AppError::other(kNotTracked);
            return Answer(workspace_changes::file_diff(a.workspace_path, a.rel_path, a.old_ref, a.new_ref, a.workspace_id, db));
        };
    });
    table.add_task_pool("git_revert_file", kJoin, [no_git, db](Call& c) -> PoolJob {
        return [no_git, db, a = c.arg<GitRevertFileArgs>("args")]() mutable {
            a.workspace_path = known_folder(db, a.workspace_path, "git_revert_file");
            auto outcome = no_git(a.workspace_path) ? workspace_changes::RevertOutcome::Skipped
                                                    : workspace_changes::revert_file(a.workspace_path, a.rel_path);
            return Answer{{"outcome", workspace_changes::outcome_word(outcome)}};
        };
    });
    table.add_task_pool("git_status_summary", kJoin, [services, db](Call& c) -> PoolJob {
        return [services, db, a = c.arg<GitWorkspaceArg>("args")]() mutable {
            a.workspace_path = known_folder(db, a.workspace_path, "git_status_summary");
            return Answer(git_status_summary(services, a));
        };
    });
}

}  // namespace klavora::git_commands
