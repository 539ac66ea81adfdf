#include "src/ui_commands/git_commands/checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>
#include <map>

namespace klavora::git_commands {
namespace {

constexpr std::string_view kGithubHost = "github.com/";
constexpr std::string_view kVercelDomain = "vercel.app";

// The raw text of `key` (empty when missing or not text).
std::string_view raw_text(const nlohmann::json& node, std::string_view key) {
    if (!node.is_object()) return {};
    auto found = node.find(key);
    if (found == node.end() || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), value) != set.end() && !value.empty();
}

nlohmann::ordered_json opt(const OptText& text) { return text ? nlohmann::ordered_json(*text) : nullptr; }

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
    if (at + n > s.size()) return false;
    auto [end, ec] = std::from_chars(s.data() + at, s.data() + at + n, out);
    return ec == std::errc() && end == s.data() + at + n;
}

// The address pieces after the GitHub host, split at "/".
std::optional<std::vector<std::string_view>> github_segments(std::string_view url) {
    auto at = url.find(kGithubHost);
    if (at == std::string_view::npos) return std::nullopt;
    auto piece = url.substr(at + kGithubHost.size());
    piece = piece.substr(0, piece.find(kGithubHost));
    std::vector<std::string_view> segments{""};  // segment 0 is what precedes the host
    while (true) {
        auto slash = piece.find('/');
        segments.push_back(piece.substr(0, slash));
        if (slash == std::string_view::npos) break;
        piece.remove_prefix(slash + 1);
    }
    return segments;
}

std::string_view before_query(std::string_view s) { return s.substr(0, s.find('?')); }

}  // namespace

OptText non_empty_text(const nlohmann::json& node, std::string_view key) {
    auto text = raw_text(node, key);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

void to_json(nlohmann::ordered_json& j, const GitCheckRollup& c) {
    j = {{"kind", opt(c.kind)},
         {"name", opt(c.name)},
         {"workflowName", opt(c.workflow_name)},
         {"status", opt(c.status)},
         {"conclusion", opt(c.conclusion)},
         {"state", opt(c.state)},
         {"detailsUrl", opt(c.details_url)},
         {"targetUrl", opt(c.target_url)},
         {"startedAt", opt(c.started_at)},
         {"completedAt", opt(c.completed_at)},
         {"isFailing", c.is_failing},
         {"isPending", c.is_pending}};
}

void to_json(nlohmann::ordered_json& j, const GitDeployment& d) {
    j = {{"environment", d.environment},
         {"state", d.state},
         {"environmentUrl", opt(d.environment_url)},
         {"createdAt", opt(d.created_at)},
         {"updatedAt", opt(d.updated_at)}};
}

std::optional<std::int64_t> rfc3339_millis(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (s.size() < 20 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
        !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, h) ||
        s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec))
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t millis = 0;
    if (s[i] == '.') {
        std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (i - start < 3) millis = millis * 10 + (s[i] - '0');
            ++i;
        }
        if (i == start) return std::nullopt;
        for (std::size_t k = i - start; k < 3; ++k) millis *= 10;
    }
    std::int64_t offset_minutes = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh = 0, om = 0;
        if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        offset_minutes = (s[i] == '-' ? -1 : 1) * (oh * 60 + om);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                     std::chrono::day(static_cast<unsigned>(d))};
    if (!date.ok()) return std::nullopt;
    auto days = std::chrono::sys_days(date).time_since_epoch().count();
    std::int64_t seconds = days * 86400 + h * 3600 + mi * 60 + std::min(sec, 59) - offset_minutes * 60;
    return seconds * 1000 + millis;
}

OptText workflow_name(const nlohmann::json& node) {
    if (auto direct = non_empty_text(node, "workflowName")) return direct;
    if (!node.is_object()) return std::nullopt;
    auto pointer = nlohmann::json::json_pointer("/checkSuite/workflowRun/workflow/name");
    if (!node.contains(pointer)) return std::nullopt;
    const auto& value = node.at(pointer);
    if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
    return value.get<std::string>();
}

std::vector<GitCheckRollup> normalize_checks(const nlohmann::json& nodes) {
    struct Kept {
        std::size_t first;
        std::int64_t recency;
        GitCheckRollup record;
    };
    std::map<std::string, Kept> kept;
    if (!nodes.is_array()) return {};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& node = nodes[i];
        auto name = non_empty_text(node, "name");
        auto context = non_empty_text(node, "context");
        auto workflow = workflow_name(node);
        std::string key;
        if (name) key = fmt::format("check-run:{}:{}", workflow.value_or(""), *name);
        else if (context) key = "status-context:" + *context;
        else if (auto url = non_empty_text(node, "detailsUrl")) key = "check-run-url:" + *url;
        else if (auto target = non_empty_text(node, "targetUrl")) key = "status-context-url:" + *target;
        else key = fmt::format("unknown:{}", i);

        auto recency = rfc3339_millis(raw_text(node, "completedAt"));
        if (!recency) recency = rfc3339_millis(raw_text(node, "startedAt"));

        GitCheckRollup record{non_empty_text(node, "__typename"),
                              name ? name : context,
                              workflow,
                              non_empty_text(node, "status"),
                              non_empty_text(node, "conclusion"),
                              non_empty_text(node, "state"),
                              non_empty_text(node, "detailsUrl"),
                              non_empty_text(node, "targetUrl"),
                              non_empty_text(node, "startedAt"),
                              non_empty_text(node, "completedAt"),
                              false,
                              false};
        auto conclusion = raw_text(node, "conclusion");
        auto state = raw_text(node, "state");
        auto status = raw_text(node, "status");
        record.is_failing = one_of(conclusion, {"ERROR", "FAILURE", "TIMED_OUT", "CANCELLED", "ACTION_REQUIRED"}) ||
                            one_of(state, {"ERROR", "FAILURE", "STARTUP_FAILURE"});
        record.is_pending = one_of(status, {"QUEUED", "IN_PROGRESS", "EXPECTED"}) || one_of(state, {"PENDING", "EXPECTED"});

        auto found = kept.find(key);
        if (found == kept.end()) {
            kept.emplace(key, Kept{i, recency.value_or(0), std::move(record)});
        } else if (recency.value_or(0) >= found->second.recency) {
            found->second.recency = recency.value_or(0);
            found->second.record = std::move(record);
        }
    }
    std::vector<Kept> ordered;
    for (auto& [key, value] : kept) ordered.push_back(std::move(value));
    std::sort(ordered.begin(), ordered.end(), [](const Kept& a, const Kept& b) { return a.first < b.first; });
    std::vector<GitCheckRollup> out;
    for (auto& k : ordered) out.push_back(std::move(k.record));
    return out;
}

std::optional<GitDeployment> normalize_deployment(const nlohmann::json& node) {
    auto environment = non_empty_text(node, "environment");
    if (!environment) return std::nullopt;
    const nlohmann::json* latest = nullptr;
    if (auto found = node.find("latestStatus"); found != node.end() && !found->is_null()) latest = &*found;

    GitDeployment d;
    d.environment = *environment;
    if (latest && latest->is_object() && latest->contains("state") && (*latest)["state"].is_string()) {
        d.state = (*latest)["state"].get<std::string>();
    } else {
        auto own = node.find("state");
        if (own == node.end() || !own->is_string()) return std::nullopt;
        const auto& value = own->get_ref<const std::string&>();
        d.state = value == "ACTIVE" ? "SUCCESS" : (value == "ABANDONED" || value == "DESTROYED") ? "INACTIVE" : value;
    }
    if (latest) d.environment_url = non_empty_text(*latest, "environmentUrl");
    auto time = [&](std::string_view key) -> OptText {
        const nlohmann::json* source = &node;
        if (latest && latest->is_object() && latest->contains(key) && (*latest)[std::string(key)].is_string())
            source = latest;
        return non_empty_text(*source, key);
    };
    d.created_at = time("createdAt");
    d.updated_at = time("updatedAt");
    return d;
}

OptText vercel_url_from_rollup(const nlohmann::json* rollup) {
    if (!rollup || !rollup->is_array()) return std::nullopt;
    for (const auto& entry : *rollup) {
        if (!entry.is_object()) continue;
        const char* label_key = entry.contains("name") ? "name" : "context";
        std::string label(raw_text(entry, label_key));
        std::transform(label.begin(), label.end(), label.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
        const char* url_key = entry.contains("targetUrl") ? "targetUrl" : entry.contains("detailsUrl") ? "detailsUrl" : nullptr;
        if (!url_key || !entry[url_key].is_string()) continue;
        const auto& url = entry[url_key].get_ref<const std::string&>();
        if (label.find("vercel") != std::string::npos || url.find(kVercelDomain) != std::string::npos) return url;
    }
    return std::nullopt;
}

std::optional<std::tuple<std::string, std::string, std::string>> github_job_from_details_url(std::string_view url) {
    auto seg = github_segments(url);
    if (!seg || seg->size() < 8) return std::nullopt;
    auto& s = *seg;
    if (s[3] != "actions" || s[4] != "runs" || s[6] != "job") return std::nullopt;
    auto job = before_query(s[7]);
    if (s[1].empty() || s[2].empty() || job.empty()) return std::nullopt;
    return std::make_tuple(std::string(s[1]), std::string(s[2]), std::string(job));
}

OptText github_run_from_details_url(std::string_view url) {
    auto seg = github_segments(url);
    if (!seg || seg->size() < 8) return std::nullopt;
    auto& s = *seg;
    if (s[3] != "actions" || s[4] != "runs" || s[6] != "job" || before_query(s[7]).empty()) return std::nullopt;
    auto run = before_query(s[5]);
    if (run.empty()) return std::nullopt;
    return std::string(run);
}

}  // namespace klavora::git_commands
