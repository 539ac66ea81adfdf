#include "src/agents/agent_binaries/prune.h"

#include "src/agents/agent_binaries/history.h"
#include "src/agents/agent_binaries/manifest.h"
#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <set>
#include <sys/stat.h>

namespace klavora::agent_binaries {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::agent_binaries";

bool recent(const PrunePolicy& policy, std::uint64_t at) {
    std::uint64_t until = at > UINT64_MAX - policy.retention ? UINT64_MAX : at + policy.retention;
    return policy.now < until;
}

std::optional<std::uint64_t> own_mtime_ms(const stdfs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

bool old_file(const PrunePolicy& policy, const stdfs::path& path) {
    auto at = own_mtime_ms(path);
    return at && !recent(policy, *at);
}

bool in_flight_name(const std::string& name) {
    return name.ends_with(".staged") || name.find(".tmp-") != std::string::npos || name.starts_with(".runtime-promotion-");
}

bool path_starts_with(const stdfs::path& path, const stdfs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p)
        if (p == path.end() || *p != *q) return false;
    return true;
}

bool protects(const PrunePolicy& policy, const stdfs::path& folder) {
    if (!policy.protected_path) return false;
    if (path_starts_with(*policy.protected_path, folder)) return true;
    std::error_code a, b;
    auto resolved = stdfs::canonical(*policy.protected_path, a);
    auto resolved_folder = stdfs::canonical(folder, b);
    return !a && !b && path_starts_with(resolved, resolved_folder);
}

// False when the folder must stay: unreadable, recently active, or with a recent in-flight file.
bool folder_is_old(const PrunePolicy& policy, const stdfs::path& folder, const stdfs::path& meta_file) {
    std::uint64_t newest = own_mtime_ms(folder).value_or(0);
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        auto at = own_mtime_ms(it->path());
        if (in_flight_name(name) && (!at || recent(policy, *at))) return false;
        if (at) newest = std::max(newest, *at);
    }
    if (ec) return false;
    if (auto at = own_mtime_ms(meta_file)) newest = std::max(newest, *at);
    try {
        newest = std::max(newest, parse_metadata(platform::fs::read_file(meta_file)).downloaded_at_unix_ms);
    } catch (const std::exception&) {
        // No record: the files' own times decide.
    }
    return !recent(policy, newest);
}

}  // namespace

PruneReport prune_retired_runtimes(const stdfs::path& app_data, AgentProvider p, const PrunePolicy& policy) {
    PruneReport report;
    auto root = runtime_root(app_data);
    auto bin = bin_dir(app_data);
    auto live = runtime_version_for_link(root, p, link_path(app_data, p));
    if (!live) {
        report.skipped = "the live runtime could not be resolved";
        return report;
    }
    std::set<std::string> stamp{*live};
    std::error_code ec;
    for (auto it = stdfs::directory_iterator(bin, ec); it != stdfs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto name = it->path().filename().string();
        if (name.starts_with(".")) continue;
        if (auto v = runtime_version_for_link(root, p, it->path())) stamp.insert(*v);
    }
    if (ec) {
        report.skipped = "the bin folder could not be listed";
        return report;
    }
    auto keep = stamp;
    keep.insert("bundled");
    if (policy.keep_version) keep.insert(*policy.keep_version);

    RuntimeHistory history;
    bool started = false;
    {
        std::lock_guard lock(runtime_history_lock());
        auto file_lock = acquire_runtime_history_file_lock(root);
        if (!file_lock) {
            report.skipped = "the runtime history is locked by another process";
            return report;
        }
        auto loaded = load_runtime_history(runtime_history_path(root));
        started = loaded.state != HistoryLoad::Loaded;
        history = started ? RuntimeHistory::fresh(policy.now) : std::move(loaded.history);
        for (const auto& v : stamp) history.stamp(p, v, policy.now);
        for (auto it = history.last_live_unix_ms.begin(); it != history.last_live_unix_ms.end();) {
            std::error_code missing;
            if (!recent(policy, it->second) && !stdfs::exists(root / it->first, missing)) it = history.last_live_unix_ms.erase(it);
            else ++it;
        }
        save_runtime_history(runtime_history_path(root), history);
    }
    if (started) {
        report.skipped = "started the runtime history";
        return report;
    }
    if (recent(policy, history.created_at_unix_ms)) {
        report.skipped = "inside the first-run grace window";
        return report;
    }

    auto provider_dir = root / std::string(identifier(p));
    std::vector<stdfs::path> candidates;
    for (auto it = stdfs::directory_iterator(provider_dir, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec))
        candidates.push_back(it->path());
    for (const auto& folder : candidates) {
        auto name = folder.filename().string();
        std::error_code st_ec;
        auto status = stdfs::symlink_status(folder, st_ec);
        if (st_ec || name.starts_with(".") || sanitize_version(name) != name || !stdfs::is_directory(status)) continue;
        if (keep.count(name)) continue;
        if (auto stamp_at = history.last_live(p, name); stamp_at && recent(policy, *stamp_at)) continue;
        auto meta = metadata_path(app_data, p, name);
        if (!folder_is_old(policy, folder, meta) || protects(policy, folder)) continue;
        std::error_code rm;
        stdfs::remove_all(folder, rm);
        if (rm) {
            logging::warn(kLogTarget, fmt::format("could not remove retired runtime {}: {}", name, rm.message()),
                          {{"provider", std::string(identifier(p))}});
            continue;
        }
        report.versions.push_back(name);
        if (stdfs::remove(meta, rm)) report.files.push_back(meta);
    }

    auto remove_old = [&](const stdfs::path& file) {
        std::error_code rm;
        if (old_file(policy, file) && stdfs::remove(file, rm)) report.files.push_back(file);
    };
    auto prefix = std::string(identifier(p)) + "-";
    std::error_code list_ec;
    for (auto it = stdfs::directory_iterator(root / ".meta", list_ec); !list_ec && it != stdfs::directory_iterator();
         it.increment(list_ec)) {
        auto name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        if (name.ends_with(".json")) {
            auto version = name.substr(prefix.size(), name.size() - prefix.size() - 5);
            std::error_code exists_ec;
            auto stamp_at = history.last_live(p, version);
            if (!keep.count(version) && !stdfs::exists(provider_dir / version, exists_ec) && !(stamp_at && recent(policy, *stamp_at)))
                remove_old(it->path());
        } else if (name.find(".json.tmp-") != std::string::npos) {
            remove_old(it->path());
        }
    }
    list_ec.clear();
    for (auto it = stdfs::directory_iterator(root / ".downloads", list_ec); !list_ec && it != stdfs::directory_iterator();
         it.increment(list_ec)) {
        auto name = it->path().filename().string();
        std::error_code type_ec;
        if (name.starts_with(prefix) && name.size() > 8 && (name.ends_with(".download") || name.ends_with(".extracted")) &&
            stdfs::is_regular_file(stdfs::symlink_status(it->path(), type_ec)))
            remove_old(it->path());
    }
    list_ec.clear();
    for (auto it = stdfs::directory_iterator(root, list_ec); !list_ec && it != stdfs::directory_iterator(); it.increment(list_ec))
        if (it->path().filename().string().starts_with(".runtime-history.json.tmp-")) remove_old(it->path());
    return report;
}

void prune_retired_agent_runtimes(const Sources& sources, AgentProvider p) {
    std::string provider(identifier(p));
    stdfs::path app_data;
    try {
        app_data = sources.app_data();
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("retired runtime cleanup skipped: {}", e.what()), {{"provider", provider}});
        return;
    }
    PrunePolicy policy;
    try {
        if (sources.custom_path)
            if (auto custom = sources.custom_path(p)) policy.protected_path = stdfs::path(*custom);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("retired runtime cleanup skipped: settings unreadable: {}", e.what()),
                       {{"provider", provider}});
        return;
    }
    try {
        if (auto entry = local_manifest_entry(sources.manifest_candidates, p)) policy.keep_version = sanitize_version(entry->version);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("retired runtime cleanup skipped: manifest unreadable: {}", e.what()),
                       {{"provider", provider}});
        return;
    }
    std::lock_guard lock(agent_provider_lock(p));
    policy.now = now_unix_ms();
    try {
        auto report = prune_retired_runtimes(app_data, p, policy);
        if (!report.versions.empty() || !report.files.empty())
            logging::info(kLogTarget, "removed retired agent runtimes",
                          {{"provider", provider}, {"versions", fmt::format("{}", fmt::join(report.versions, ","))}, {"files", report.files.size()}});
        else if (report.skipped)
            logging::debug(kLogTarget, fmt::format("retired runtime cleanup skipped: {}", *report.skipped), {{"provider", provider}});
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("retired runtime cleanup failed: {}", e.what()), {{"provider", provider}});
    }
}

}  // namespace klavora::agent_binaries
