#pragma once
// The git mutations of a workspace and the frame every mutation runs in: one at a time per
// worktree (the worktree's lock), on the blocking pool, answering with the tools' own words.

#include "src/ui_commands/git_commands/runners.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <utility>

namespace klavora::git_commands {

struct GitActionResult {
    bool ok = false;
    std::string message;
    bool operator==(const GitActionResult&) const = default;
};
// {"ok", "message"}
void to_json(nlohmann::ordered_json& j, const GitActionResult& r);

struct GitCommitAndPushResult {
    bool ok = false;
    bool committed = false;
    std::string message;
};
// {"ok", "committed", "message"}
void to_json(nlohmann::ordered_json& j, const GitCommitAndPushResult& r);

// A finished run: ok when it exited with 0, its combined output as the message.
GitActionResult action_result(const Finished& run);

// Text from the user that becomes a branch or ref name: never empty, never an option.
bool usable_ref_name(std::string_view name);

// Runs `body` while holding the worktree's mutation lock; blocking (call it on the pool).
template <class Body>
auto run_git_mutation(const Services& services, const std::string& worktree, Body&& body) -> decltype(body());

// (combined output, succeeded). Throws AppError when git cannot run.
std::pair<std::string, bool> git_commit_inner(const Services& s, const std::string& worktree, const std::string& message,
                                              bool add_all);
std::pair<std::string, bool> git_push_inner(const Services& s, const std::string& worktree);

GitCommitAndPushResult git_commit_and_push(const Services& s, const std::string& worktree, const std::string& message,
                                           bool add_all);
GitActionResult git_push(const Services& s, const std::string& worktree);
GitActionResult git_pull(const Services& s, const std::string& worktree);
// Every outcome is ignored.
void git_fetch(const Services& s, const std::string& worktree);

// The guard of a worktree's lock, for `run_git_mutation`.
class MutationGuard {
public:
    MutationGuard(const Services& services, const std::string& worktree);
    ~MutationGuard();
    MutationGuard(const MutationGuard&) = delete;
    MutationGuard& operator=(const MutationGuard&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

template <class Body>
auto run_git_mutation(const Services& services, const std::string& worktree, Body&& body) -> decltype(body()) {
    MutationGuard guard(services, worktree);
    return body();
}

}  // namespace klavora::git_commands
