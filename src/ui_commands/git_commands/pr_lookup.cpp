#include "src/ui_commands/git_commands/pr_lookup.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>

namespace klavora::git_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::git_commands";
constexpr std::chrono::seconds kProbeLimit{20};
constexpr std::chrono::seconds kFailureWindow{1};
constexpr std::chrono::seconds kEntryLifetime{300};
constexpr const char* kPrFields =
    "id,number,state,url,mergedAt,baseRefName,mergeable,statusCheckRollup,title,body,isDraft,headRefOid,headRefName,"
    "mergeStateStatus,reviewDecision,autoMergeRequest,createdAt,updatedAt";

using Clock = std::chrono::steady_clock;
using Key = std::pair<std::string, std::string>;

// One kind of probe: stored answers, running probes and recent failures per key.
template <class V>
struct ProbeMaps {
    std::map<Key, std::pair<Clock::time_point, V>> entries;
    std::map<Key, std::size_t> in_flight;
    std::map<Key, std::uint64_t> latest_probe;
    std::map<Key, Clock::time_point> failures;
};

using ListValue = std::pair<std::optional<Json>, std::vector<Json>>;

struct PrProbeCache {
    std::mutex mutex;
    std::condition_variable changed;
    ProbeMaps<ListValue> list;
    ProbeMaps<GitPrGraphqlInfo> graphql;
    std::uint64_t next_probe_id = 0;

    template <class V>
    std::uint64_t begin(ProbeMaps<V>& maps, const Key& key) {
        if (next_probe_id < std::numeric_limits<std::uint64_t>::max()) ++next_probe_id;
        ++maps.in_flight[key];
        maps.latest_probe[key] = next_probe_id;
        return next_probe_id;
    }

    // True when the probe is the latest one for its key.
    template <class V>
    static bool finish(ProbeMaps<V>& maps, const Key& key, std::uint64_t id) {
        auto latest = maps.latest_probe.find(key);
        bool is_latest = latest != maps.latest_probe.end() && latest->second == id;
        auto count = maps.in_flight.find(key);
        std::size_t before = count == maps.in_flight.end() ? 0 : count->second;
        if (before <= 1) {
            maps.in_flight.erase(key);
            maps.latest_probe.erase(key);
        } else {
            --count->second;
        }
        return is_latest;
    }

    void prune() {
        auto now = Clock::now();
        auto old = [&](Clock::time_point t) { return now - t >= kEntryLifetime; };
        std::erase_if(list.entries, [&](const auto& e) { return old(e.second.first); });
        std::erase_if(graphql.entries, [&](const auto& e) { return old(e.second.first); });
        std::erase_if(list.failures, [&](const auto& e) { return old(e.second); });
        std::erase_if(graphql.failures, [&](const auto& e) { return old(e.second); });
    }

    // The shared single-flight rule of both probe kinds: a fresh stored answer, else one probe per
    // key (forced callers never wait), a 1-second pause after a failure, the last answer as fallback.
    template <class V, class Probe>
    std::pair<V, bool> cached(ProbeMaps<V>& maps, const Key& key, MaxAge max_age, Probe probe) {
        std::unique_lock lock(mutex);
        auto fallback = [&] {
            auto found = maps.entries.find(key);
            return found == maps.entries.end() ? V{} : found->second.second;
        };
        std::uint64_t id = 0;
        if (!max_age) {
            id = begin(maps, key);
        } else {
            while (true) {
                auto failed = maps.failures.find(key);
                if (failed != maps.failures.end() && Clock::now() - failed->second < kFailureWindow)
                    return {fallback(), false};
                if (failed == maps.failures.end()) {
                    auto found = maps.entries.find(key);
                    if (found != maps.entries.end() && Clock::now() - found->second.first < *max_age)
                        return {found->second.second, true};
                }
                auto running = maps.in_flight.find(key);
                if (running == maps.in_flight.end() || running->second == 0) break;
                changed.wait(lock);
            }
            id = begin(maps, key);
        }
        lock.unlock();
        auto started = Clock::now();
        std::optional<V> answer;
        try {
            answer = probe();
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, "pull-request probe failed", {{"error", e.what()}});
        }
        lock.lock();
        prune();
        std::pair<V, bool> result = answer ? std::pair<V, bool>{*answer, true} : std::pair<V, bool>{fallback(), false};
        if (finish(maps, key, id)) {
            if (answer) {
                maps.entries[key] = {started, *answer};
                maps.failures.erase(key);
            } else {
                maps.failures[key] = Clock::now();
            }
        }
        changed.notify_all();
        return result;
    }
};

PrProbeCache& pr_probe_cache() {
    static PrProbeCache cache;
    return cache;
}

std::string_view text_of(const Json& pr, const char* key) {
    if (!pr.is_object()) return {};
    auto found = pr.find(key);
    return found != pr.end() && found->is_string() ? std::string_view(found->get_ref<const std::string&>())
                                                   : std::string_view{};
}

bool has_non_null(const Json& pr, const char* key) {
    if (!pr.is_object()) return false;
    auto found = pr.find(key);
    return found != pr.end() && !found->is_null();
}

nlohmann::ordered_json opt_json(const OptText& t) { return t ? nlohmann::ordered_json(*t) : nullptr; }
template <class T>
nlohmann::ordered_json opt_json(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nullptr;
}

OptText queue_url(const Json& pr) {
    auto url = std::string(text_of(pr, "url"));
    if (!pr.is_object() || !pr.contains("url") || !pr["url"].is_string()) return std::nullopt;
    while (url.ends_with('/')) url.pop_back();
    auto pull = url.rfind("/pull/");
    if (pull == std::string::npos || !pr.contains("baseRefName") || !pr["baseRefName"].is_string()) return std::nullopt;
    return url.substr(0, pull) + "/queue/" + pr["baseRefName"].get<std::string>();
}

std::optional<GitPrGraphqlInfo> fetch_graphql_info(const std::string& worktree, const Json& pr) {
    auto id = text_of(pr, "id");
    if (id.empty()) return std::nullopt;
    auto run = gh(worktree, {"api", "graphql", "-f", "id=" + std::string(id), "-f", "query=" + std::string(kPrGraphqlQuery)},
                  kProbeLimit);
    if (!run.success()) return std::nullopt;
    auto response = Json::parse(run.out, nullptr, false);
    if (response.is_discarded()) return std::nullopt;
    return parse_pr_graphql_info(response, pr);
}

std::optional<Key> graphql_key(const std::string& repo_key, const Json& pr) {
    auto id = text_of(pr, "id");
    if (id.empty()) return std::nullopt;
    return Key{repo_key, std::string(id)};
}

}  // namespace

const std::string_view kPrGraphqlQuery = R"(query($id: ID!) {
  node(id: $id) {
    ... on PullRequest {
      mergeQueueEntry {
        state
        position
        enqueuedAt
        estimatedTimeToMerge
        headCommit {
          statusCheckRollup {
            contexts(first: 100) {
              nodes {
                __typename
                ... on CheckRun {
                  name
                  checkSuite {
                    workflowRun {
                      workflow {
                        name
                      }
                    }
                  }
                  status
                  conclusion
                  detailsUrl
                  startedAt
                  completedAt
                }
                ... on StatusContext {
                  context
                  state
                  targetUrl
                }
              }
            }
          }
        }
      }
      headRef {
        target {
          ... on Commit {
            deployments(first: 20, orderBy: {field: CREATED_AT, direction: DESC}) {
              nodes {
                environment
                state
                createdAt
                updatedAt
                latestStatus {
                  state
                  environmentUrl
                  createdAt
                  updatedAt
                }
              }
            }
          }
        }
      }
    }
  }
})";

std::optional<std::uint32_t> json_u32(const Json& value) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        auto n = value.get<std::int64_t>();
        if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

bool is_open_pr(const Json& pr) { return text_of(pr, "state") == "OPEN"; }
bool is_merged_pr(const Json& pr) { return text_of(pr, "state") == "MERGED" || has_non_null(pr, "mergedAt"); }
bool is_closed_unmerged_pr(const Json& pr) { return text_of(pr, "state") == "CLOSED" && !has_non_null(pr, "mergedAt"); }

void sort_prs_by_recency(std::vector<Json>& prs) {
    auto key = [](const Json& pr) -> std::string_view {
        if (pr.is_object() && pr.contains("createdAt")) return text_of(pr, "createdAt");
        return text_of(pr, "updatedAt");
    };
    std::stable_sort(prs.begin(), prs.end(), [&](const Json& a, const Json& b) { return key(a) > key(b); });
}

std::optional<Json> pick_pr_from_list(std::vector<Json> prs) {
    sort_prs_by_recency(prs);
    for (const auto& pr : prs)
        if (is_open_pr(pr)) return pr;
    for (const auto& pr : prs)
        if (is_merged_pr(pr)) return pr;
    return std::nullopt;
}

std::optional<std::vector<Json>> pr_list_for_branch_checked(const std::string& worktree, const OptText& branch) {
    if (!branch) return std::vector<Json>{};
    Finished run;
    try {
        run = gh(worktree, {"pr", "list", "--head=" + *branch, "--state", "all", "--limit", "20", "--json", kPrFields},
                 kProbeLimit);
    } catch (const AppError& e) {
        logging::debug(kLogTarget, "pull-request list failed", {{"error", e.what()}});
        return std::nullopt;
    }
    if (!run.success()) return std::nullopt;
    auto json = Json::parse(run.out, nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    std::vector<Json> prs(json.begin(), json.end());
    sort_prs_by_recency(prs);
    return prs;
}

OptText pr_lookup_branch(const Services& services, const std::string& worktree, const OptText& branch) {
    if (!branch) return std::nullopt;
    auto upstream = upstream_head_branch(services, worktree, *branch);
    if (upstream && services.branch_owned && services.branch_owned(worktree, *upstream)) return upstream;
    return branch;
}

PrLookup pr_for_current_branch(const Services& services, const std::string& worktree, const OptText& branch) {
    auto list = pr_list_for_branch_checked(worktree, pr_lookup_branch(services, worktree, branch));
    PrLookup out;
    out.fresh = list.has_value();
    out.list = list.value_or(std::vector<Json>{});
    out.picked = pick_pr_from_list(out.list);
    return out;
}

PrLookup pr_for_current_branch_cached(const Services& services, const std::string& worktree,
                                      const std::string& repo_key, const OptText& branch, MaxAge max_age) {
    auto lookup = pr_lookup_branch(services, worktree, branch);
    Key key{repo_key, lookup.value_or("")};
    auto& cache = pr_probe_cache();
    auto [value, fresh] = cache.cached(cache.list, key, max_age, [&]() -> std::optional<ListValue> {
        auto list = pr_list_for_branch_checked(worktree, lookup);
        if (!list) return std::nullopt;
        return ListValue{pick_pr_from_list(*list), std::move(*list)};
    });
    return PrLookup{std::move(value.first), std::move(value.second), fresh};
}

void to_json(nlohmann::ordered_json& j, const GitMergeQueueEntry& e) {
    j = {{"state", opt_json(e.state)},
         {"position", opt_json(e.position)},
         {"enqueuedAt", opt_json(e.enqueued_at)},
         {"estimatedTimeToMerge", opt_json(e.estimated_time_to_merge)},
         {"url", opt_json(e.url)},
         {"checks", e.checks}};
}

std::optional<GitPrGraphqlInfo> parse_pr_graphql_info(const Json& response, const Json& pr) {
    if (!response.is_object()) return std::nullopt;
    if (auto errors = response.find("errors"); errors != response.end() && errors->is_array() && !errors->empty())
        return std::nullopt;
    auto node_ptr = Json::json_pointer("/data/node");
    if (!response.contains(node_ptr)) return std::nullopt;
    const auto& node = response.at(node_ptr);
    if (!node.is_object() || !node.contains("mergeQueueEntry") || !node.contains("headRef")) return std::nullopt;

    GitPrGraphqlInfo info;
    const auto& entry = node["mergeQueueEntry"];
    if (!entry.is_null()) {
        GitMergeQueueEntry q;
        auto checks_ptr = Json::json_pointer("/headCommit/statusCheckRollup/contexts/nodes");
        if (entry.is_object() && entry.contains(checks_ptr)) q.checks = normalize_checks(entry.at(checks_ptr));
        q.state = non_empty_text(entry, "state");
        q.enqueued_at = non_empty_text(entry, "enqueuedAt");
        if (entry.is_object()) {
            if (entry.contains("position")) q.position = json_u32(entry["position"]);
            if (entry.contains("estimatedTimeToMerge")) q.estimated_time_to_merge = json_u32(entry["estimatedTimeToMerge"]);
        }
        q.url = queue_url(pr);
        info.merge_queue_entry = std::move(q);
    }
    auto deployments_ptr = Json::json_pointer("/headRef/target/deployments/nodes");
    if (node.contains(deployments_ptr) && node.at(deployments_ptr).is_array())
        for (const auto& d : node.at(deployments_ptr))
            if (!d.is_null())
                if (auto deployment = normalize_deployment(d)) info.deployments.push_back(std::move(*deployment));
    return info;
}

std::pair<GitPrGraphqlInfo, bool> pr_graphql_info_cached(const std::string& worktree, const std::string& repo_key,
                                                         const Json& pr, MaxAge max_age) {
    auto key = graphql_key(repo_key, pr);
    if (!key) return {GitPrGraphqlInfo{}, false};
    auto& cache = pr_probe_cache();
    return cache.cached(cache.graphql, *key, max_age, [&] { return fetch_graphql_info(worktree, pr); });
}

std::pair<GitPrGraphqlInfo, bool> pr_graphql_info_stale(const std::string& repo_key, const Json& pr) {
    auto key = graphql_key(repo_key, pr);
    if (!key) return {GitPrGraphqlInfo{}, false};
    auto& cache = pr_probe_cache();
    std::lock_guard lock(cache.mutex);
    auto found = cache.graphql.entries.find(*key);
    return {found == cache.graphql.entries.end() ? GitPrGraphqlInfo{} : found->second.second, false};
}

OptText newest_merged_pr_head_ref_oid(const Services& services, const std::string& worktree,
                                      const std::vector<Json>& prs) {
    for (const auto& pr : prs) {
        auto head = text_of(pr, "headRefOid");
        if (!is_merged_pr(pr) || head.empty() || head.starts_with('-')) continue;
        try {
            if (git(services, worktree, {"merge-base", "--is-ancestor", "--end-of-options", std::string(head), "HEAD"}, std::chrono::seconds(10))
                    .success())
                return std::string(head);
        } catch (const AppError& e) {
            logging::debug(kLogTarget, "merged pull-request head not checked", {{"error", e.what()}});
        }
    }
    return std::nullopt;
}

void prune_pr_probe_cache() {
    auto& cache = pr_probe_cache();
    std::lock_guard lock(cache.mutex);
    cache.prune();
}

}  // namespace klavora::git_commands
