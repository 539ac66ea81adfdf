#include "src/ui_commands/git_commands/pr_actions.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/git_commands/checks.h"
#include "src/ui_commands/git_commands/pr_queries.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace klavora::git_commands {
namespace {

constexpr std::chrono::seconds kView{20};
constexpr std::chrono::seconds kCreate{30};
constexpr std::chrono::seconds kEdit{60};
constexpr std::chrono::seconds kMerge{120};
constexpr std::chrono::seconds kPush{180};

GitActionResult with_number(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& given,
                            const std::function<GitActionResult(const std::string&)>& act) {
    auto number = current_pr_number_arg(s, worktree, given);
    if (!number) return {false, std::string(kNoOpenPr)};
    return act(*number);
}

bool numeric_id(const std::string& id) {
    return !id.empty() && id.size() <= 19 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

GitActionResult git_open_in_github(const Services& s, const std::string& worktree) {
    struct stat st {};
    if (::stat(worktree.c_str(), &st) != 0) throw AppError::other(fmt::format("path does not exist: {}", worktree));
    auto pr = pr_for_current_branch(s, worktree, current_branch(s, worktree)).picked;
    if (pr)
        if (auto number = pr_number_arg(*pr)) {
            auto view = gh(worktree, {"pr", "view", *number, "--web"}, kView);
            if (view.success()) return {true, ""};
        }
    return action_result(gh(worktree, {"browse"}, kView));
}

GitActionResult git_create_pr_web(const Services& s, const std::string& worktree, const OptText& base_arg) {
    OptText base;
    if (base_arg) {
        auto t = std::string(utf8::trim(*base_arg));
        if (!t.empty()) base = t;
    }
    if (base && !usable_ref_name(*base)) return {false, fmt::format("not a valid branch name: {}", *base)};
    auto branch = current_branch(s, worktree);
    if (auto pr = open_pr_for_current_branch(s, worktree, branch))
        if (auto number = pr_number_arg(*pr)) return action_result(gh(worktree, {"pr", "view", *number, "--web"}, kCreate));
    if (branch) {
        auto remote = upstream_head_branch(s, worktree, *branch).value_or(*branch);
        bool owned = s.branch_owned && s.branch_owned(worktree, remote);
        std::vector<std::string> push = owned ? std::vector<std::string>{"push", "-u", "origin", "HEAD:" + remote}
                                              : std::vector<std::string>{"push", "-u", "origin", *branch};
        try {
            git(s, worktree, push, kPush);
        } catch (const AppError&) {
            // The web page still opens; it tells the user what is missing.
        }
    }
    std::vector<std::string> args = {"pr", "create", "--web"};
    if (base) args.push_back("--base=" + *base);
    return action_result(gh(worktree, args, kCreate));
}

GitActionResult git_mark_pr_ready(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& pr) {
    return with_number(s, worktree, pr,
                       [&](const std::string& n) { return action_result(gh(worktree, {"pr", "ready", n}, kEdit)); });
}

GitActionResult git_merge_pr(const Services& s, const std::string& worktree, const std::string& method) {
    const std::string flag = method == "rebase" ? "--rebase" : method == "merge" ? "--merge" : "--squash";
    auto pr = open_pr_for_current_branch(s, worktree, current_branch(s, worktree));
    auto number = pr ? pr_number_arg(*pr) : std::nullopt;
    if (!number) return {false, std::string(kNoOpenPr)};
    return action_result(gh(worktree, {"pr", "merge", *number, flag}, kMerge));
}

GitActionResult git_enable_auto_merge(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& pr) {
    return with_number(s, worktree, pr, [&](const std::string& n) {
        return action_result(gh(worktree, {"pr", "merge", n, "--auto", "--squash"}, kEdit));
    });
}

GitActionResult git_disable_auto_merge(const Services& s, const std::string& worktree,
                                       const std::optional<std::uint32_t>& pr) {
    return with_number(s, worktree, pr, [&](const std::string& n) {
        return action_result(gh(worktree, {"pr", "merge", n, "--disable-auto"}, kEdit));
    });
}

GitActionResult git_update_pr_metadata(const Services&, const std::string& worktree, std::uint32_t pr,
                                       const std::string& title, const std::string& body) {
    auto trimmed = std::string(utf8::trim(title));
    if (trimmed.empty()) return {false, "PR title cannot be empty"};
    // Title and body as flag values in one argument each, so neither can be read as an option.
    return action_result(
        gh(worktree, {"pr", "edit", std::to_string(pr), "--title=" + trimmed, "--body=" + body}, kEdit));
}

GitActionResult git_rerun_failed_checks(const Services& s, const std::string& worktree) {
    auto pr = open_pr_for_current_branch(s, worktree, current_branch(s, worktree));
    if (!pr) return {false, std::string(kNoOpenPr)};
    std::set<std::uint64_t> runs;
    if (auto rollup = pr->find("statusCheckRollup"); rollup != pr->end() && rollup->is_array())
        for (const auto& check : normalize_checks(*rollup))
            if (check.is_failing && check.details_url)
                if (auto id = github_run_from_details_url(*check.details_url); id && numeric_id(*id)) runs.insert(std::stoull(*id));
    if (runs.empty()) return {false, "No rerunnable failing GitHub Actions checks found."};
    std::vector<std::string> failures;
    for (auto id : runs) {
        auto run = gh(worktree, {"run", "rerun", std::to_string(id), "--failed"}, kEdit);
        if (!run.success()) failures.push_back(out_message(run));
    }
    if (!failures.empty()) {
        std::string joined;
        for (const auto& f : failures) joined += (joined.empty() ? "" : "\n") + f;
        return {false, joined};
    }
    return {true, fmt::format("Re-running failed jobs for {} run{}.", runs.size(), runs.size() == 1 ? "" : "s")};
}

}  // namespace klavora::git_commands
