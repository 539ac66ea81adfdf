#include "src/agents/agent_binaries/runtime.h"

#include "platform/process/process.h"
#include "src/agents/agent_binaries/manifest.h"
#include "src/agents/agent_binaries/store.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace klavora::agent_binaries {
namespace {

constexpr std::string_view kLogTarget = "klavora::agent_binaries";
constexpr int kAttempts = 3;

std::uint64_t now_unix_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

std::vector<stdfs::path> dedupe(std::vector<stdfs::path> paths) {
    std::vector<stdfs::path> out;
    for (auto& p : paths)
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    return out;
}

// Codex's companion executables beside its program, by name.
Companions codex_companion_sources(const stdfs::path& source) {
    auto dir = source.parent_path();
    if (dir.empty()) throw AppError::other(fmt::format("Bundled Codex binary has no runtime directory: {}", source.string()));
    Companions found;
    try {
        for (const auto& entry : stdfs::directory_iterator(dir)) {
            const auto& path = entry.path();
            if (path.filename() == source.filename() || !stdfs::is_regular_file(path)) continue;
            auto name = path.filename().string();
            if (!valid_companion_name(name))
                throw AppError::other(fmt::format("Unsafe Codex runtime companion name: {}", name));
            if (!executable_error(path) && !native_executable_error(path)) found.emplace_back(name, path);
        }
    } catch (const stdfs::filesystem_error& e) {
        throw AppError::io(e.what());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (found.empty())
        throw AppError::other(
            fmt::format("Bundled Codex runtime beside {} has no native companion executables", source.string()));
    return found;
}

BinaryRow bundled_step(AgentProvider p, const std::string& state, const std::optional<std::uint64_t>& total,
                       std::uint32_t attempt) {
    BinaryRow r;
    r.provider = p;
    r.state = state;
    r.version = "bundled";
    r.bytes_total = total;
    r.attempt = attempt;
    return r;
}

}  // namespace

std::mutex& agent_provider_lock(AgentProvider p) {
    static std::array<std::mutex, 4> locks;
    return locks[static_cast<std::size_t>(p)];
}

std::optional<std::string> custom_executable_setting(const db::Db& db, AgentProvider p) {
    auto conn = db.write();
    auto stored = settings::get(*conn, info(p).custom_path_key);
    if (!stored) return std::nullopt;
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(*stored);
    } catch (const nlohmann::json::exception& e) {
        throw AppError::json(e.what());
    }
    if (!value.is_string()) throw AppError::json("invalid type: expected a string");
    auto text = value.get<std::string>();
    auto start = text.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string::npos) return std::nullopt;
    text = text.substr(start, text.find_last_not_of(" \t\n\r\f\v") - start + 1);
    if (p == AgentProvider::OpenCode && !stdfs::path(text).is_absolute()) return std::nullopt;
    return text;
}

Sources default_sources(db::Db db, const std::string& resource_dir) {
    Sources s;
    s.app_data = [] {
        try {
            return app_home::app_data();
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError::other(e.what());
        }
    };
    std::vector<stdfs::path> vendors, manifests;
    if (!resource_dir.empty()) {
        vendors.push_back(stdfs::path(resource_dir) / "sidecar" / "vendor");
        manifests.push_back(stdfs::path(resource_dir) / "sidecar" / "vendor" / "agent-binary-manifest.json");
    }
    auto exe = platform::process::self_executable();
    if (!exe.empty()) vendors.push_back(stdfs::path(exe).parent_path() / "sidecar" / "vendor");
    std::error_code ec;
    auto cwd = stdfs::current_path(ec);
    if (!ec) {
        vendors.push_back(cwd / "sidecar" / "dist" / "vendor");
        manifests.push_back(cwd / "sidecar" / "dist" / "vendor" / "agent-binary-manifest.json");
        manifests.push_back(cwd / "agent-binary-manifest.json");
    }
    s.vendor_dirs = dedupe(std::move(vendors));
    s.manifest_candidates = dedupe(std::move(manifests));
    s.custom_path = [db](AgentProvider p) { return custom_executable_setting(db, p); };
    return s;
}

stdfs::path stage_agent_from_bundle(const Sources& sources, AgentProvider p) {
    auto source = bundled_agent_source(sources, p);
    if (!source) throw AppError::other(fmt::format("No bundled {} binary source found", identifier(p)));
    auto app_data = sources.app_data();
    auto folder = runtime_root(app_data) / std::string(identifier(p)) / "bundled";
    Companions companions;
    if (p == AgentProvider::Codex) {
        for (const auto& [name, path] : codex_companion_sources(*source)) {
            copy_executable(path, folder / name);
            companions.emplace_back(name, folder / name);
        }
    }
    auto target = folder / std::string(info(p).executable);
    copy_executable(*source, target);
    write_metadata(app_data, p, "bundled", target, file_mtime_unix_ms(*source), companions);
    return link_agent_runtime(app_data, p, target, companions);
}

stdfs::path stage_agent_with_remote_fallback(const Sources& sources, AgentProvider p, const ProgressSink& progress,
                                             const Sleep& sleep) {
    bool override_set = std::getenv("KLAVORA_AGENT_BINARY_MANIFEST_URL") != nullptr;
    std::optional<std::string> remote_error;
    try {
        if (local_manifest_entry(sources.manifest_candidates, p) || override_set)
            remote_error = std::string(kDownloadsUnavailable);
    } catch (const std::exception& e) {
        remote_error = e.what();
    }
    if (remote_error && override_set) throw AppError::other(*remote_error);
    if (remote_error)
        logging::warn(kLogTarget,
                      fmt::format("remote agent binary download failed; falling back to bundled runtime: {}",
                                  *remote_error),
                      {{"provider", std::string(identifier(p))}});

    auto link = link_path(sources.app_data(), p);
    if (managed_agent_link_is_valid(sources.app_data(), p, link) && bundled_managed_copy_is_current(sources, p, link))
        return link;
    auto source = bundled_agent_source(sources, p);
    if (!source) {
        if (remote_error) throw AppError::other(*remote_error);
        throw AppError::other(fmt::format("{}, and this installation has no copy of {} to install.",
                                          kDownloadsUnavailable, info(p).display_name));
    }
    std::error_code ec;
    auto size = stdfs::file_size(*source, ec);
    auto total = ec ? std::nullopt : std::optional<std::uint64_t>(size);
    for (std::uint32_t attempt = 1;; ++attempt) {
        progress(progress_json(bundled_step(p, "downloading", total, attempt)));
        try {
            return stage_agent_from_bundle(sources, p);
        } catch (const std::exception& e) {
            if (attempt == kAttempts) throw;
            auto pause = std::chrono::milliseconds(attempt == 1 ? 1000 : 2000);
            auto retry = bundled_step(p, "retrying", std::nullopt, attempt + 1);
            retry.error = e.what();
            retry.next_attempt_unix_ms = now_unix_ms() + static_cast<std::uint64_t>(pause.count());
            progress(progress_json(retry));
            sleep(pause);
        }
    }
}

nlohmann::ordered_json request_agent_binary_download(const Sources& sources, std::string_view agent,
                                                     const ProgressSink& progress, const Sleep& sleep) {
    auto p = parse_provider(agent);
    std::lock_guard lock(agent_provider_lock(p));
    progress(progress_json(simple_progress(sources, p, "started", std::nullopt, std::nullopt)));
    stdfs::path path;
    try {
        path = stage_agent_with_remote_fallback(sources, p, progress, sleep);
    } catch (const std::exception& e) {
        progress(progress_json(simple_progress(sources, p, "failed", std::nullopt, std::string(e.what()))));
        throw;
    }
    progress(progress_json(simple_progress(sources, p, "ready", path.string(), std::nullopt)));
    return agent_binary_rows(sources);
}

nlohmann::ordered_json prefetch_agent_binaries_for_update(const Sources& sources) {
    std::optional<stdfs::path> app_data;
    try {
        app_data = sources.app_data();
    } catch (const std::exception&) {
        app_data.reset();
    }
    for (auto p : kListOrder) {
        std::optional<std::string> custom;
        try {
            custom = sources.custom_path ? sources.custom_path(p) : std::nullopt;
        } catch (const std::exception&) {
            custom.reset();
        }
        std::error_code ec;
        if (custom || !app_data || !stdfs::exists(link_path(*app_data, p), ec)) continue;
        // The upcoming version is announced by the remote manifest, which this build cannot fetch.
        logging::debug(kLogTarget, fmt::format("prefetch skipped: {}", kDownloadsUnavailable),
                       {{"provider", std::string(identifier(p))}});
    }
    return agent_binary_state(sources);
}

}  // namespace klavora::agent_binaries
