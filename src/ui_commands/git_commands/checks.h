#pragma once
// A pull request's checks and deployments as small flat records for the user interface, and the
// GitHub Actions ids found in check addresses.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace klavora::git_commands {

using OptText = std::optional<std::string>;

struct GitCheckRollup {
    OptText kind, name, workflow_name, status, conclusion, state, details_url, target_url, started_at, completed_at;
    bool is_failing = false;
    bool is_pending = false;
    bool operator==(const GitCheckRollup&) const = default;
};

struct GitDeployment {
    std::string environment;
    std::string state;
    OptText environment_url, created_at, updated_at;
    bool operator==(const GitDeployment&) const = default;
};

void to_json(nlohmann::ordered_json& j, const GitCheckRollup& check);
void to_json(nlohmann::ordered_json& j, const GitDeployment& deployment);

// One record per check, re-runs collapsed into the most recent, in first-appearance order.
std::vector<GitCheckRollup> normalize_checks(const nlohmann::json& nodes);
OptText workflow_name(const nlohmann::json& node);
std::optional<GitDeployment> normalize_deployment(const nlohmann::json& node);
// The preview deployment address among a pull request's checks.
OptText vercel_url_from_rollup(const nlohmann::json* rollup);
// (owner, repository, job id) of a GitHub Actions job address.
std::optional<std::tuple<std::string, std::string, std::string>> github_job_from_details_url(std::string_view url);
// The run id of a GitHub Actions job address.
OptText github_run_from_details_url(std::string_view url);

// Milliseconds since the epoch of an RFC 3339 date-time with offset.
std::optional<std::int64_t> rfc3339_millis(std::string_view text);

// The text of `key` when it is non-empty text.
OptText non_empty_text(const nlohmann::json& node, std::string_view key);

}  // namespace klavora::git_commands
