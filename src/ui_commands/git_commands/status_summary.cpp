#include "src/ui_commands/git_commands/status_summary.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <sstream>

using klavora::dispatch::decode::opt_def;
using klavora::dispatch::decode::req;
using klavora::git_commands::GitWorkspaceArg;

KLAVORA_RECORD_SPEC(GitWorkspaceArg, "GitWorkspaceArg",
                    {req<&GitWorkspaceArg::workspace_path>("workspacePath"),
                     opt_def<&GitWorkspaceArg::target_branch>("targetBranch"),
                     opt_def<&GitWorkspaceArg::cached_pr_ttl_ms>("cachedPrTtlMs")})

namespace klavora::git_commands {
namespace {

constexpr std::chrono::seconds kShort{10};
constexpr std::chrono::seconds kLong{15};

// A step's run, or nothing when git could not run.
std::optional<Finished> step(const Services& s, const std::string& worktree, const std::vector<std::string>& args,
                             std::chrono::seconds limit) {
    try {
        return git(s, worktree, args, limit);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

bool succeeded(const std::optional<Finished>& run) { return run && run->success(); }

OptText pr_text(const Json& pr, const char* key) {
    auto found = pr.find(key);
    if (found == pr.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool pr_bool(const Json& pr, const char* key) {
    auto found = pr.find(key);
    return found != pr.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::uint32_t> pr_number(const Json& pr) {
    auto found = pr.find("number");
    return found == pr.end() ? std::nullopt : json_u32(*found);
}

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nullptr;
}

void fill_from_pr(const Services& s, const std::string& worktree, const std::string& repo_key, const Json& pr,
                  const std::vector<Json>& list, const OptText& head, MaxAge max_age, GitStatusSummary& out) {
    const Json* rollup = pr.contains("statusCheckRollup") ? &pr["statusCheckRollup"] : nullptr;
    if (rollup && rollup->is_array()) out.status_check_rollups = normalize_checks(*rollup);
    for (const auto& check : out.status_check_rollups) {
        if (check.is_failing) out.failing_status_check_rollups.push_back(check);
        out.checks_pending = out.checks_pending || check.is_pending;
    }
    out.checks_total = static_cast<std::uint32_t>(out.status_check_rollups.size());
    out.checks_failing = !out.failing_status_check_rollups.empty();

    auto [info, graphql_ok] = out.pr_probe_succeeded ? pr_graphql_info_cached(worktree, repo_key, pr, max_age)
                                                     : pr_graphql_info_stale(repo_key, pr);
    out.deployments = std::move(info.deployments);
    out.merge_queue_entry = std::move(info.merge_queue_entry);
    out.pr_graphql_succeeded = graphql_ok;

    out.pr_head_ref_oid = pr_text(pr, "headRefOid");
    out.is_merged = is_merged_pr(pr);
    if (out.is_merged) {
        if (out.pr_head_ref_oid && !out.pr_head_ref_oid->starts_with('-') &&
            succeeded(step(s, worktree, {"merge-base", "--is-ancestor", "--end-of-options", *out.pr_head_ref_oid, "HEAD"}, kShort)))
            out.merged_baseline_ref_oid = out.pr_head_ref_oid;
    } else {
        out.merged_baseline_ref_oid = newest_merged_pr_head_ref_oid(s, worktree, list);
    }
    out.head_matches_pr = !out.pr_head_ref_oid || !head || *out.pr_head_ref_oid == *head;

    out.pr_state = pr_text(pr, "state");
    out.pr_url = pr_text(pr, "url");
    out.pr_number = pr_number(pr);
    out.pr_node_id = pr_text(pr, "id");
    out.pr_title = pr_text(pr, "title");
    out.pr_body = pr_text(pr, "body");
    out.is_draft = pr_bool(pr, "isDraft");
    out.merge_state_status = pr_text(pr, "mergeStateStatus");
    out.review_decision = pr_text(pr, "reviewDecision");
    out.auto_merge_enabled = pr.contains("autoMergeRequest") && !pr["autoMergeRequest"].is_null();
    out.base_ref_name = pr_text(pr, "baseRefName");
    out.mergeable = pr_text(pr, "mergeable") == OptText("MERGEABLE");
    out.vercel_url = vercel_url_from_rollup(rollup);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const GitStatusSummary& s) {
    j = {{"branch", opt(s.branch)},
         {"ahead", s.ahead},
         {"behind", s.behind},
         {"hasUpstream", s.has_upstream},
         {"hasRemote", s.has_remote},
         {"dirty", s.dirty},
         {"uncommittedCount", s.uncommitted_count},
         {"conflicted", s.conflicted},
         {"targetBranch", opt(s.target_branch)},
         {"targetBehind", s.target_behind},
         {"incompatibleWithRemote", s.incompatible_with_remote},
         {"prProbeSucceeded", s.pr_probe_succeeded},
         {"prState", opt(s.pr_state)},
         {"hasClosedUnmergedPr", s.has_closed_unmerged_pr},
         {"prUrl", opt(s.pr_url)},
         {"prNumber", opt(s.pr_number)},
         {"prNodeId", opt(s.pr_node_id)},
         {"prTitle", opt(s.pr_title)},
         {"prBody", opt(s.pr_body)},
         {"prHeadRefOid", opt(s.pr_head_ref_oid)},
         {"mergedBaselineRefOid", opt(s.merged_baseline_ref_oid)},
         {"isDraft", s.is_draft},
         {"mergeStateStatus", opt(s.merge_state_status)},
         {"reviewDecision", opt(s.review_decision)},
         {"autoMergeEnabled", s.auto_merge_enabled},
         {"headMatchesPr", s.head_matches_pr},
         {"baseRefName", opt(s.base_ref_name)},
         {"isMerged", s.is_merged},
         {"mergeable", s.mergeable},
         {"checksTotal", s.checks_total},
         {"checksPending", s.checks_pending},
         {"checksFailing", s.checks_failing},
         {"vercelUrl", opt(s.vercel_url)},
         {"deployments", s.deployments},
         {"statusCheckRollups", s.status_check_rollups},
         {"failingStatusCheckRollups", s.failing_status_check_rollups},
         {"prGraphqlSucceeded", s.pr_graphql_succeeded},
         {"mergeQueueEntry", opt(s.merge_queue_entry)}};
}

GitStatusSummary git_status_summary(const Services& s, const GitWorkspaceArg& args) {
    const auto& worktree = args.workspace_path;
    OptText target_arg;
    if (args.target_branch) {
        auto t = utf8::trim(*args.target_branch);
        if (!t.empty()) target_arg = std::string(t);
    }
    MaxAge max_age;
    if (args.cached_pr_ttl_ms) max_age = std::chrono::milliseconds(*args.cached_pr_ttl_ms);

    // A folder git does not take for a repository has no status to sum up (a workspace that works
    // without git never starts git, and keeps its empty summary).
    if (auto inside = step(s, worktree, {"rev-parse", "--is-inside-work-tree"}, kShort);
        inside && (!inside->success() || out_stdout(*inside) != "true"))
        throw AppError::other(fmt::format("git_status_summary: not a git repository: {}", worktree));

    GitStatusSummary out;
    out.branch = current_branch(s, worktree);

    OptText remote_url;
    if (auto run = step(s, worktree, {"config", "--get", "remote.origin.url"}, kShort); succeeded(run)) {
        auto url = out_stdout(*run);
        if (!url.empty()) remote_url = url;
    }
    out.has_remote = remote_url.has_value();
    out.has_upstream = succeeded(step(s, worktree, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"}, kShort));
    if (out.has_upstream) {
        if (auto run = step(s, worktree, {"rev-list", "--left-right", "--count", "HEAD...@{u}"}, kShort); succeeded(run)) {
            std::istringstream words(out_stdout(*run));
            std::string ahead, behind;
            words >> ahead >> behind;
            out.ahead = parse_u32(ahead).value_or(0);
            out.behind = parse_u32(behind).value_or(0);
        }
    }
    if (auto run = step(s, worktree, {"status", "--porcelain", "--", "."}, kLong); succeeded(run)) {
        std::istringstream lines(run->out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) ++out.uncommitted_count;
    }
    out.dirty = out.uncommitted_count > 0;
    if (auto run = step(s, worktree, {"diff", "--diff-filter=U", "--name-only", "--", "."}, kLong); succeeded(run))
        out.conflicted = !out_stdout(*run).empty();
    OptText head;
    if (auto run = step(s, worktree, {"rev-parse", "HEAD"}, kShort); succeeded(run)) head = out_stdout(*run);

    PrLookup lookup;
    lookup.fresh = true;
    if (remote_url) lookup = pr_for_current_branch_cached(s, worktree, *remote_url, out.branch, max_age);
    out.pr_probe_succeeded = lookup.fresh;
    if (lookup.picked) {
        fill_from_pr(s, worktree, *remote_url, *lookup.picked, lookup.list, head, max_age, out);
    } else {
        out.has_closed_unmerged_pr = std::any_of(lookup.list.begin(), lookup.list.end(), is_closed_unmerged_pr);
    }

    if (out.base_ref_name) out.target_branch = out.base_ref_name;
    else if (target_arg) out.target_branch = target_arg;
    else if (out.has_remote) out.target_branch = origin_default_branch(s, worktree);
    out.target_behind = target_behind_count(s, worktree, out.target_branch);
    out.incompatible_with_remote = out.has_upstream && out.ahead > 0 && out.behind > 0;
    return out;
}

}  // namespace klavora::git_commands
