#pragma once
// Reads of the repository's pull requests through `gh`: the open ones, the open one of a branch,
// the number to act on, whether a branch has an open one, and the log tails of failing checks.

#include "src/ui_commands/git_commands/pr_lookup.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::git_commands {

struct OpenPr {
    std::int64_t number = 0;
    std::string title;
    std::string head_ref_name;
    OptText base_ref_name, url, head_repository_owner;
};
// {"number", "title", "headRefName", "baseRefName", "url", "headRepositoryOwner"}
void to_json(nlohmann::ordered_json& j, const OpenPr& pr);

struct GitFailingCheckLog {
    OptText name, conclusion;
    std::string job_id;
    std::string logs;
};
// {"name", "conclusion", "jobId", "logs"}
void to_json(nlohmann::ordered_json& j, const GitFailingCheckLog& log);

enum class Tristate { No, Yes, Unknown };

// Never fails on `gh`: an empty list when it misbehaves.
std::vector<OpenPr> git_list_open_prs(const std::string& worktree);
std::optional<Json> open_pr_for_current_branch(const Services& s, const std::string& worktree, const OptText& branch);
// The record's number as decimal text when it is a non-negative integer.
OptText pr_number_arg(const Json& pr);
// The given number, else the number of the current branch's open pull request.
OptText current_pr_number_arg(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& given);
Tristate open_pr_exists_for_current_or_upstream(const Services& s, const std::string& worktree, const std::string& branch);

// The last 1000 lines of each failing GitHub Actions job of the branch's pull request.
std::vector<GitFailingCheckLog> git_failing_check_logs(const Services& s, const std::string& worktree);

}  // namespace klavora::git_commands
