#include "src/ui_commands/git_commands/branch_actions.h"

#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/git_commands/pr_queries.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/workspace_changes/change_base.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/naming_sync.h"

#include <fmt/format.h>

namespace klavora::git_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::git_commands";
constexpr std::chrono::seconds kProbe{10};
constexpr std::chrono::seconds kList{15};
constexpr std::chrono::seconds kRename{30};
constexpr std::chrono::seconds kLocal{60};
constexpr int kMaxNameAttempts = 1000;

std::string trimmed(const std::string& s) { return std::string(utf8::trim(s)); }

std::optional<Finished> try_git(const Services& s, const std::string& worktree, const std::vector<std::string>& args,
                                std::chrono::seconds limit) {
    try {
        return git(s, worktree, args, limit);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

OptText non_blank(const OptText& v) {
    if (!v) return std::nullopt;
    auto t = trimmed(*v);
    return t.empty() ? std::nullopt : OptText(t);
}

// The branch the workspace merges into: its own choice, the project's default, origin's default.
OptText target_of(const Services& s, const db::Db& db, const std::string& worktree, const std::string& workspace_id) {
    try {
        auto w = db.workspaces().find_workspace(workspace_id);
        if (auto t = non_blank(w.intended_target_branch)) return t;
        if (auto d = non_blank(db.projects().find_project(w.project_id).default_branch)) return d;
    } catch (const std::exception&) {
        // Database errors count as no value.
    }
    return origin_default_branch(s, worktree);
}

template <class F>
void logged(const std::string& what, F&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("{}: {}", what, e.what()));
    }
}

}  // namespace

GitActionResult git_rename_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                  const std::string& workspace_id, const std::string& new_branch) {
    auto name = trimmed(new_branch);
    if (name.empty()) return {false, "branch name is empty"};
    if (!usable_ref_name(name)) return {false, fmt::format("not a valid branch name: {}", name)};
    auto current = current_branch(s, worktree);
    std::vector<std::string> args = {"branch", "-m", "--"};
    if (current) args.push_back(*current);
    args.push_back(name);
    auto run = git(s, worktree, args, kRename);
    if (!run.success()) return action_result(run);
    logged(fmt::format("git_rename_branch {}: branch mirror", workspace_id),
           [&] { db.workspaces().set_workspace_branch(workspace_id, name); });
    logged(fmt::format("git_rename_branch {}: user flag", workspace_id),
           [&] { db.workspaces().mark_user_set_branch_name(workspace_id); });
    std::optional<db::Workspace> row;
    logged(fmt::format("git_rename_branch {}: row lookup", workspace_id),
           [&] { row = db.workspaces().find_workspace(workspace_id); });
    if (row && row->placeholder_branch_name && !row->user_set_workspace_name && worktree::auto_rename_workspace_enabled(db))
        logged(fmt::format("git_rename_branch {}: display", workspace_id), [&] {
            auto display = worktree::prettify_branch_segment(worktree::strip_branch_prefix_for_workspace(db, workspace_id, name, s.account));
            db.workspaces().rename_workspace_if_auto(workspace_id, display);
        });
    return {true, out_message(run)};
}

std::string next_branch_name(const std::string& branch, const OptText& prefix, const std::string& stripped) {
    if (prefix && !prefix->empty() && branch.starts_with(*prefix)) return *prefix + worktree::dedupe_name(stripped);
    if (branch.starts_with(worktree::LEGACY_BRANCH_PREFIX))
        return std::string(worktree::LEGACY_BRANCH_PREFIX) + worktree::dedupe_name(branch.substr(worktree::LEGACY_BRANCH_PREFIX.size()));
    return worktree::dedupe_name(branch);
}

GitActionResult git_continue_on_new_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id) {
    auto cur = current_branch(s, worktree);
    if (!cur) return {false, "Detached HEAD \u2014 check out a branch before continuing."};
    auto target = target_of(s, db, worktree, workspace_id);
    if (!target) return {false, "No target branch to continue from (no remote default)."};
    if (!usable_ref_name(*target)) return {false, fmt::format("not a valid branch name: {}", *target)};
    auto prefix = worktree::branch_prefix_for_workspace_id(db, workspace_id, s.account);
    auto derive = [&](const std::string& from) {
        return next_branch_name(from, prefix, worktree::strip_branch_prefix_for_workspace(db, workspace_id, from, s.account));
    };
    std::string name = derive(*cur);
    for (int attempt = 0; attempt < kMaxNameAttempts && local_branch_exists(s, worktree, name); ++attempt) name = derive(name);

    try_git(s, worktree, {"fetch", "--no-tags", "--quiet", "--end-of-options", "origin", *target}, kLocal);
    auto status = try_git(s, worktree, {"status", "--porcelain", "--untracked-files=no"}, kList);
    const bool dirty = !status || !out_stdout(*status).empty();
    Finished last;
    std::string message;
    if (!dirty) {
        last = git(s, worktree, {"checkout", "-b", name, "origin/" + *target}, kLocal);
        if (last.success()) {
            message = fmt::format("New branch {} starts from the latest origin/{}.", name, *target);
        } else {
            last = git(s, worktree, {"checkout", "-b", name}, kLocal);
            message = fmt::format("New branch {} starts from your current commit; origin/{} couldn't be checked out.", name,
                                  *target);
        }
    } else {
        last = git(s, worktree, {"checkout", "-b", name}, kLocal);
        message = fmt::format(
            "New branch {} starts from your current commit, keeping uncommitted changes (not the latest origin/{}).", name,
            *target);
    }
    if (!last.success()) return action_result(last);
    logged(fmt::format("git_continue_on_new_branch {}: branch mirror", workspace_id),
           [&] { db.workspaces().set_workspace_branch_after_continue(workspace_id, name); });
    return {true, message};
}

GitActionResult git_change_target_branch(const Services& s, const db::Db& db, const std::string& worktree,
                                         const std::string& workspace_id, const std::string& target_arg) {
    auto target = trimmed(target_arg);
    if (target.empty()) return {false, "target branch is empty"};
    if (!usable_ref_name(target)) return {false, fmt::format("not a valid branch name: {}", target)};
    auto cur = current_branch(s, worktree);
    if (cur && open_pr_exists_for_current_or_upstream(s, worktree, *cur) == Tristate::Yes)
        return {false, "Target branch is set by the open PR."};
    auto previous = target_of(s, db, worktree, workspace_id);
    try {
        db.workspaces().set_workspace_target_branch(workspace_id, target);
    } catch (const std::exception& e) {
        return {false, fmt::format("failed to set target branch: {}", e.what())};
    }
    workspace_changes::invalidate_change_base(worktree);
    const auto done = fmt::format("Target branch set to {}.", target);
    bool in_place = false;
    try {
        in_place =
            db.projects().find_project(db.workspaces().find_workspace(workspace_id).project_id).source == "folder";
    } catch (const std::exception&) {
        // An unknown workspace or project counts as a worktree, the usual case.
    }
    if ((previous && *previous == target) || in_place) return {true, done};
    // Only a worktree with nothing of its own (still at the previous target's tip) is moved.
    auto status = try_git(s, worktree, {"status", "--porcelain"}, kList);
    auto head = try_git(s, worktree, {"rev-parse", "HEAD"}, kProbe);
    bool untouched = status && status->success() && out_stdout(*status).empty() && head && head->success() && previous &&
                     usable_ref_name(*previous);
    if (untouched) {
        auto tip = try_git(s, worktree, {"rev-parse", "--verify", "--quiet", "--end-of-options", "origin/" + *previous}, kProbe);
        untouched = tip && tip->success() && out_stdout(*tip) == out_stdout(*head);
    }
    if (!untouched) return {true, done};
    try_git(s, worktree, {"fetch", "--no-tags", "--quiet", "--end-of-options", "origin", target}, kLocal);
    auto reset = git(s, worktree, {"reset", "--hard", "origin/" + target}, kLocal);
    if (!reset.success())
        return {true, fmt::format("Target branch set to {}, but the worktree couldn't be moved onto it: {}", target,
                                  out_message(reset))};
    try_git(s, worktree, {"branch", "--set-upstream-to=origin/" + target}, kList);
    if (cur) return {true, fmt::format("Target branch set to {}; {} now starts from it.", target, *cur)};
    return {true, fmt::format("Target branch set to {}; the workspace branch now starts from it.", target)};
}

OptText git_current_branch(const Services& s, const std::string& worktree) { return current_branch(s, worktree); }

std::vector<std::string> git_list_remote_branches(const Services& s, const std::string& worktree) {
    auto run = try_git(s, worktree,
                       {"for-each-ref", "--sort=-committerdate", "--format=%(refname)", "refs/remotes/origin"}, kList);
    std::vector<std::string> out;
    if (!run || !run->success()) return out;
    constexpr std::string_view kPrefix = "refs/remotes/origin/";
    const std::string text = out_stdout(*run);
    std::string_view rest(text);
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        auto line = utf8::trim(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (!line.starts_with(kPrefix) || line.size() == kPrefix.size() || line == "refs/remotes/origin/HEAD") continue;
        out.emplace_back(line.substr(kPrefix.size()));
    }
    return out;
}

}  // namespace klavora::git_commands
