#include "src/ui_commands/git_commands/actions_register.h"

#include "src/base/error/error.h"
#include "src/workspaces/workspace_folders/workspace_folders.h"
#include "src/ui_commands/git_commands/actions_args.h"
#include "src/ui_commands/git_commands/branch_actions.h"
#include "src/ui_commands/git_commands/pr_actions.h"
#include "src/ui_commands/git_commands/pr_feedback.h"
#include "src/ui_commands/git_commands/pr_queries.h"
#include "src/ui_commands/git_commands/status_summary.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::git_commands {
namespace {

using dispatch::Call;
using dispatch::PoolJob;
using Answer = dispatch::Json;
constexpr const char* kJoin = "join: ";

struct Context {
    ActionServices services;
    db::Db db;

    bool known(const std::string& folder) const {
        return workspace_folders::is_known(services.known_folder, db, folder);
    }
    // Work in a folder the application does not own is refused before git or gh runs there.
    void require_known(const std::string& folder) const {
        if (!known(folder)) throw AppError::other(fmt::format("not a workspace folder: {}", folder));
    }
};

template <class T>
Answer opt_answer(const std::optional<T>& v) {
    return v ? Answer(*v) : Answer();
}

}  // namespace

void add_action_commands(dispatch::CommandTable& t, ActionServices services, db::Db db) {
    auto ctx = std::make_shared<Context>(Context{std::move(services), db});

    // Mutations: under the worktree's lock, in a folder the application owns.
    auto mutation = [&t, ctx](std::string name, auto decode_and_run) {
        t.add_task_pool(std::move(name), kJoin, [ctx, decode_and_run](Call& c) -> PoolJob {
            return decode_and_run(c, ctx);
        });
    };
    mutation("git_fetch", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            ctx->require_known(a.workspace_path);
            run_git_mutation(ctx->services.git, a.workspace_path, [&] { git_fetch(ctx->services.git, a.workspace_path); });
            return Answer();
        };
    });
    mutation("git_pull", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path,
                                           [&] { return git_pull(ctx->services.git, a.workspace_path); }));
        };
    });
    mutation("git_push", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path,
                                           [&] { return git_push(ctx->services.git, a.workspace_path); }));
        };
    });
    mutation("git_commit_and_push", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitCommitArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_commit_and_push(ctx->services.git, a.workspace_path, a.message, a.add_all);
            }));
        };
    });
    mutation("git_rename_branch", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitRenameBranchArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_rename_branch(ctx->services.git, ctx->db, a.workspace_path, a.workspace_id, a.new_branch);
            }));
        };
    });
    mutation("git_continue_on_new_branch", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitContinueArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_continue_on_new_branch(ctx->services.git, ctx->db, a.workspace_path, a.workspace_id);
            }));
        };
    });
    mutation("git_change_target_branch", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitChangeTargetBranchArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_change_target_branch(ctx->services.git, ctx->db, a.workspace_path, a.workspace_id, a.target);
            }));
        };
    });
    mutation("git_create_pr_web", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitCreatePrWebArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_create_pr_web(ctx->services.git, a.workspace_path, a.base_branch);
            }));
        };
    });
    auto numbered = [&mutation](std::string name, GitActionResult (*act)(const Services&, const std::string&,
                                                                         const std::optional<std::uint32_t>&)) {
        mutation(std::move(name), [act](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
            return [ctx, act, a = c.arg<GitPrNumberArgs>("args")] {
                ctx->require_known(a.workspace_path);
                return Answer(run_git_mutation(ctx->services.git, a.workspace_path,
                                               [&] { return act(ctx->services.git, a.workspace_path, a.pr_number); }));
            };
        });
    };
    numbered("git_mark_pr_ready", git_mark_pr_ready);
    numbered("git_enable_auto_merge", git_enable_auto_merge);
    numbered("git_disable_auto_merge", git_disable_auto_merge);
    mutation("git_merge_pr", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitMergePrArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path,
                                           [&] { return git_merge_pr(ctx->services.git, a.workspace_path, a.method); }));
        };
    });
    mutation("git_update_pr_metadata", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitUpdatePrMetadataArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path, [&] {
                return git_update_pr_metadata(ctx->services.git, a.workspace_path, a.pr_number, a.title, a.body);
            }));
        };
    });
    mutation("git_rerun_failed_checks", [](Call& c, std::shared_ptr<Context> ctx) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(run_git_mutation(ctx->services.git, a.workspace_path,
                                           [&] { return git_rerun_failed_checks(ctx->services.git, a.workspace_path); }));
        };
    });

    // Reads: no lock; the ones that never fail answer empty for a folder the application does not own.
    t.add_task_pool("git_current_branch", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            if (!ctx->known(a.workspace_path)) return Answer();
            return opt_answer(git_current_branch(ctx->services.git, a.workspace_path));
        };
    });
    t.add_task_pool("git_list_remote_branches", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            if (!ctx->known(a.workspace_path)) return Answer::array();
            return Answer(git_list_remote_branches(ctx->services.git, a.workspace_path));
        };
    });
    t.add_task_pool("git_list_open_prs", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            if (!ctx->known(a.workspace_path)) return Answer::array();
            return Answer(git_list_open_prs(a.workspace_path));
        };
    });
    t.add_task_pool("git_failing_check_logs", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            if (!ctx->known(a.workspace_path)) return Answer::array();
            return Answer(git_failing_check_logs(ctx->services.git, a.workspace_path));
        };
    });
    t.add_task_pool("git_open_in_github", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitWorkspaceArg>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(git_open_in_github(ctx->services.git, a.workspace_path));
        };
    });
    t.add_task_pool("git_pr_review_threads", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitPrReviewThreadsArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(git_pr_review_threads(ctx->services.git, a.workspace_path, a.pr_node_id));
        };
    });
    t.add_task_pool("git_pr_feedback_list", kJoin, [ctx](Call& c) -> PoolJob {
        return [ctx, a = c.arg<GitPrFeedbackArgs>("args")] {
            ctx->require_known(a.workspace_path);
            return Answer(git_pr_feedback_list(ctx->services.git, ctx->db, a.workspace_path, a.workspace_id, a.pr_node_id));
        };
    });
    t.add_task_pool("git_pr_feedback_sync", kJoin, [ctx](Call& c) -> PoolJob {
        auto a = c.arg<GitPrFeedbackArgs>("args");
        std::uint64_t generation = 0;
        {
            auto [coordinator, mutex] = pr_feedback_sync_coordinator();
            std::lock_guard lock(mutex);
            generation = coordinator.begin(a.workspace_id);
        }
        return [ctx, a, generation] {
            auto finish = [&] {
                auto [coordinator, mutex] = pr_feedback_sync_coordinator();
                std::lock_guard lock(mutex);
                coordinator.finish(a.workspace_id, generation);
            };
            if (!ctx->known(a.workspace_path)) {
                finish();
                throw AppError::other(fmt::format("not a workspace folder: {}", a.workspace_path));
            }
            try {
                return Answer(
                    git_pr_feedback_sync(ctx->services.git, ctx->db, a.workspace_path, a.workspace_id, a.pr_node_id, generation));
            } catch (const AppError&) {
                throw;
            } catch (...) {
                // A body that ended abnormally never reached its own finish.
                finish();
                throw;
            }
        };
    });
}

}  // namespace klavora::git_commands
