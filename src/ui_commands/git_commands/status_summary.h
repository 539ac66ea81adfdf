#pragma once
// The git picture of a workspace in one record: branch, upstream, uncommitted and conflicted
// files, target branch, and the branch's pull request with its checks and deployments.

#include "src/host/dispatch/decode.h"
#include "src/ui_commands/git_commands/pr_lookup.h"

namespace klavora::git_commands {

struct GitStatusSummary {
    OptText branch;
    std::uint32_t ahead = 0, behind = 0;
    bool has_upstream = false, has_remote = false, dirty = false;
    std::uint32_t uncommitted_count = 0;
    bool conflicted = false;
    OptText target_branch;
    std::uint32_t target_behind = 0;
    bool incompatible_with_remote = false;
    bool pr_probe_succeeded = true;
    OptText pr_state;
    bool has_closed_unmerged_pr = false;
    OptText pr_url;
    std::optional<std::uint32_t> pr_number;
    OptText pr_node_id, pr_title, pr_body, pr_head_ref_oid, merged_baseline_ref_oid;
    bool is_draft = false;
    OptText merge_state_status, review_decision;
    bool auto_merge_enabled = false;
    bool head_matches_pr = true;
    OptText base_ref_name;
    bool is_merged = false, mergeable = false;
    std::uint32_t checks_total = 0;
    bool checks_pending = false, checks_failing = false;
    OptText vercel_url;
    std::vector<GitDeployment> deployments;
    std::vector<GitCheckRollup> status_check_rollups, failing_status_check_rollups;
    bool pr_graphql_succeeded = true;
    std::optional<GitMergeQueueEntry> merge_queue_entry;
};

void to_json(nlohmann::ordered_json& j, const GitStatusSummary& s);

struct GitWorkspaceArg {
    std::string workspace_path;
    OptText target_branch;
    std::optional<std::uint64_t> cached_pr_ttl_ms;
};

// Never fails because of git: a failed step contributes its neutral value.
GitStatusSummary git_status_summary(const Services& services, const GitWorkspaceArg& args);

}  // namespace klavora::git_commands

KLAVORA_DECODE_RECORD(klavora::git_commands::GitWorkspaceArg);
