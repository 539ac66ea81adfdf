#pragma once
// The pull request of a branch as the GitHub command-line tool reports it, the GraphQL details of
// a pull request, and the process-wide cache that keeps status polling from starting many tools.

#include "src/ui_commands/git_commands/checks.h"
#include "src/ui_commands/git_commands/runners.h"

#include <chrono>
#include <optional>
#include <utility>

namespace klavora::git_commands {

using Json = nlohmann::json;
using MaxAge = std::optional<std::chrono::milliseconds>;

// A non-negative integer below 2^32.
std::optional<std::uint32_t> json_u32(const Json& value);

bool is_open_pr(const Json& pr);
bool is_merged_pr(const Json& pr);
bool is_closed_unmerged_pr(const Json& pr);

// Newest first by createdAt (else updatedAt), stable.
void sort_prs_by_recency(std::vector<Json>& prs);
// The newest open pull request, else the newest merged one.
std::optional<Json> pick_pr_from_list(std::vector<Json> prs);
// The branch's pull requests, newest first; nothing when the lookup failed.
std::optional<std::vector<Json>> pr_list_for_branch_checked(const std::string& worktree, const OptText& branch);
// The branch on origin that the local branch pushes to when the worktree owns it, else the branch.
OptText pr_lookup_branch(const Services& services, const std::string& worktree, const OptText& branch);

struct PrLookup {
    std::optional<Json> picked;
    std::vector<Json> list;
    bool fresh = false;
};
PrLookup pr_for_current_branch(const Services& services, const std::string& worktree, const OptText& branch);
// Reuses a successful lookup younger than `max_age` (none forces a new one); one probe per key at a time.
PrLookup pr_for_current_branch_cached(const Services& services, const std::string& worktree,
                                      const std::string& repo_key, const OptText& branch, MaxAge max_age);

struct GitMergeQueueEntry {
    OptText state;
    std::optional<std::uint32_t> position;
    OptText enqueued_at;
    std::optional<std::uint32_t> estimated_time_to_merge;
    OptText url;
    std::vector<GitCheckRollup> checks;
    bool operator==(const GitMergeQueueEntry&) const = default;
};
void to_json(nlohmann::ordered_json& j, const GitMergeQueueEntry& entry);

struct GitPrGraphqlInfo {
    std::vector<GitDeployment> deployments;
    std::optional<GitMergeQueueEntry> merge_queue_entry;
    bool operator==(const GitPrGraphqlInfo&) const = default;
};

extern const std::string_view kPrGraphqlQuery;

std::optional<GitPrGraphqlInfo> parse_pr_graphql_info(const Json& response, const Json& pr);
// The details with the succeeded flag.
std::pair<GitPrGraphqlInfo, bool> pr_graphql_info_cached(const std::string& worktree, const std::string& repo_key,
                                                         const Json& pr, MaxAge max_age);
std::pair<GitPrGraphqlInfo, bool> pr_graphql_info_stale(const std::string& repo_key, const Json& pr);

// The head commit of the newest merged pull request that HEAD contains.
OptText newest_merged_pr_head_ref_oid(const Services& services, const std::string& worktree,
                                      const std::vector<Json>& prs);

// Drops cached entries and failure records 300 seconds old or older.
void prune_pr_probe_cache();

}  // namespace klavora::git_commands
