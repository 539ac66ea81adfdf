#include "src/ui_commands/git_commands/pr_queries.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/git_commands/checks.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::git_commands {
namespace {

constexpr std::chrono::seconds kListLimit{20};
constexpr std::chrono::seconds kExistsLimit{15};
constexpr std::chrono::seconds kLogLimit{60};
constexpr std::size_t kLogLines = 1000;

std::optional<Finished> try_gh(const std::string& worktree, const std::vector<std::string>& args, std::chrono::seconds limit) {
    try {
        return gh(worktree, args, limit);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

OptText string_of(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? OptText(it->get<std::string>()) : std::nullopt;
}

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Owner, repository and job id go into an API path: only the characters GitHub allows in them.
bool path_safe(const std::string& s, bool digits_only) {
    if (s.empty() || s.front() == '.' || s.front() == '-') return false;
    for (unsigned char c : s) {
        bool ok = digits_only ? (c >= '0' && c <= '9')
                              : ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                                 c == '_' || c == '.');
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const OpenPr& pr) {
    j = {{"number", pr.number},
         {"title", pr.title},
         {"headRefName", pr.head_ref_name},
         {"baseRefName", opt(pr.base_ref_name)},
         {"url", opt(pr.url)},
         {"headRepositoryOwner", opt(pr.head_repository_owner)}};
}

void to_json(nlohmann::ordered_json& j, const GitFailingCheckLog& l) {
    j = {{"name", opt(l.name)}, {"conclusion", opt(l.conclusion)}, {"jobId", l.job_id}, {"logs", l.logs}};
}

std::vector<OpenPr> git_list_open_prs(const std::string& worktree) {
    std::vector<OpenPr> out;
    auto run = try_gh(worktree,
                      {"pr", "list", "--state", "open", "--limit", "50", "--json",
                       "number,title,headRefName,baseRefName,headRepositoryOwner,url"},
                      kListLimit);
    if (!run || !run->success()) return out;
    auto json = Json::parse(run->out, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return out;
    for (const auto& e : json) {
        if (!e.is_object()) continue;
        auto number = e.find("number");
        auto head = e.find("headRefName");
        if (number == e.end() || !number->is_number_integer() || head == e.end() || !head->is_string()) continue;
        if (number->is_number_unsigned() && number->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
        OpenPr pr;
        pr.number = number->get<std::int64_t>();
        pr.title = string_of(e, "title").value_or("");
        pr.head_ref_name = head->get<std::string>();
        if (auto base = string_of(e, "baseRefName"); base && !base->empty()) pr.base_ref_name = base;
        pr.url = string_of(e, "url");
        if (auto owner = e.find("headRepositoryOwner"); owner != e.end() && owner->is_object())
            pr.head_repository_owner = string_of(*owner, "login");
        out.push_back(std::move(pr));
    }
    return out;
}

std::optional<Json> open_pr_for_current_branch(const Services& s, const std::string& worktree, const OptText& branch) {
    auto lookup = pr_for_current_branch(s, worktree, branch);
    if (lookup.picked && is_open_pr(*lookup.picked)) return lookup.picked;
    for (const auto& pr : lookup.list)
        if (is_open_pr(pr)) return pr;
    return std::nullopt;
}

OptText pr_number_arg(const Json& pr) {
    auto it = pr.find("number");
    if (it == pr.end()) return std::nullopt;
    if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return std::to_string(it->get<std::int64_t>());
    return std::nullopt;
}

OptText current_pr_number_arg(const Services& s, const std::string& worktree, const std::optional<std::uint32_t>& given) {
    if (given) return std::to_string(*given);
    auto branch = current_branch(s, worktree);
    if (!branch) return std::nullopt;
    auto pr = open_pr_for_current_branch(s, worktree, branch);
    return pr ? pr_number_arg(*pr) : std::nullopt;
}

Tristate open_pr_exists_for_current_or_upstream(const Services& s, const std::string& worktree, const std::string& branch) {
    auto lookup = pr_lookup_branch(s, worktree, branch);
    if (!lookup) return Tristate::Unknown;
    auto run = try_gh(worktree, {"pr", "list", "--head", *lookup, "--state", "open", "--json", "number"}, kExistsLimit);
    if (!run || !run->success()) return Tristate::Unknown;
    auto json = Json::parse(run->out, nullptr, false);
    if (json.is_discarded()) return Tristate::Unknown;
    return json.is_array() && !json.empty() ? Tristate::Yes : Tristate::No;
}

std::vector<GitFailingCheckLog> git_failing_check_logs(const Services& s, const std::string& worktree) {
    std::vector<GitFailingCheckLog> out;
    auto pr = pr_for_current_branch(s, worktree, current_branch(s, worktree)).picked;
    if (!pr) return out;
    auto rollup = pr->find("statusCheckRollup");
    if (rollup == pr->end() || !rollup->is_array()) return out;
    for (const auto& check : normalize_checks(*rollup)) {
        if (!check.is_failing) continue;
        auto url = check.details_url ? check.details_url : check.target_url;
        if (!url) continue;
        auto job = github_job_from_details_url(*url);
        if (!job) continue;
        auto& [owner, repo, id] = *job;
        if (!path_safe(owner, false) || !path_safe(repo, false) || !path_safe(id, true)) continue;
        auto run = try_gh(worktree, {"api", fmt::format("repos/{}/{}/actions/jobs/{}/logs", owner, repo, id)}, kLogLimit);
        if (!run || !run->success()) continue;
        out.push_back({check.name, check.conclusion, id, last_lines(utf8::lossy(run->out), kLogLines)});
    }
    return out;
}

}  // namespace klavora::git_commands
