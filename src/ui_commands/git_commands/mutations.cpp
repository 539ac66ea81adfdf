#include "src/ui_commands/git_commands/mutations.h"

#include "src/base/error/error.h"
#include "src/workspaces/git_mutation/git_mutation.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::git_commands {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kProbe{10};
constexpr std::chrono::seconds kLocal{60};
constexpr std::chrono::seconds kNetwork{180};

}  // namespace

void to_json(nlohmann::ordered_json& j, const GitActionResult& r) { j = {{"ok", r.ok}, {"message", r.message}}; }

void to_json(nlohmann::ordered_json& j, const GitCommitAndPushResult& r) {
    j = {{"ok", r.ok}, {"committed", r.committed}, {"message", r.message}};
}

GitActionResult action_result(const Finished& run) { return {run.success(), out_message(run)}; }

bool usable_ref_name(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ' ') return false;
    return true;
}

struct MutationGuard::Held {
    git_mutation::Guard guard;
};

MutationGuard::MutationGuard(const Services& services, const std::string& worktree) : held_(std::make_unique<Held>()) {
    try {
        held_->guard = git_mutation::acquire_blocking(worktree, services.git_unavailable);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("resolve Git worktree lock: {}", e.what()));
    }
}

MutationGuard::~MutationGuard() = default;

std::pair<std::string, bool> git_commit_inner(const Services& s, const std::string& worktree, const std::string& message,
                                              bool add_all) {
    if (add_all) {
        auto add = git(s, worktree, {"add", "-A", "--", "."}, kLocal);
        if (!add.success()) return {out_message(add), false};
    }
    // The message as one argument that can never be read as an option.
    auto commit = git(s, worktree, {"commit", "--message=" + message, "--", "."}, kLocal);
    return {out_message(commit), commit.success()};
}

std::pair<std::string, bool> git_push_inner(const Services& s, const std::string& worktree) {
    OptText upstream;
    try {
        auto run = git(s, worktree, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, kProbe);
        if (run.success()) upstream = out_stdout(run);
    } catch (const AppError&) {
        // No upstream as far as this push is concerned.
    }
    auto branch = current_branch(s, worktree);
    auto owned = [&](const std::string& name) { return s.branch_owned && s.branch_owned(worktree, name); };
    std::vector<std::string> args;
    if (!branch) {
        args = {"push"};
    } else if (upstream && upstream->starts_with("origin/") && upstream->size() > 7) {
        auto name = upstream->substr(7);
        args = owned(name) ? std::vector<std::string>{"push", "origin", "HEAD:" + name}
                           : std::vector<std::string>{"push", "-u", "origin", *branch};
    } else {
        auto merge = upstream_head_branch(s, worktree, *branch);
        args = (merge && owned(*merge)) ? std::vector<std::string>{"push", "-u", "origin", "HEAD:" + *merge}
                                        : std::vector<std::string>{"push", "-u", "origin", *branch};
    }
    auto push = git(s, worktree, args, kNetwork);
    return {out_message(push), push.success()};
}

GitCommitAndPushResult git_commit_and_push(const Services& s, const std::string& worktree, const std::string& message,
                                           bool add_all) {
    auto [commit_message, committed] = git_commit_inner(s, worktree, message, add_all);
    if (!committed) return {false, false, commit_message};
    auto [push_message, pushed] = git_push_inner(s, worktree);
    return {pushed, true, push_message};
}

GitActionResult git_push(const Services& s, const std::string& worktree) {
    auto [message, ok] = git_push_inner(s, worktree);
    return {ok, message};
}

GitActionResult git_pull(const Services& s, const std::string& worktree) {
    return action_result(git(s, worktree, {"pull", "--ff-only"}, kNetwork));
}

void git_fetch(const Services& s, const std::string& worktree) {
    try {
        git(s, worktree, {"fetch", "--no-tags", "--quiet", "origin"}, kLocal);
    } catch (const AppError&) {
        // A fetch that cannot run is no failure of the command.
    }
}

}  // namespace klavora::git_commands
