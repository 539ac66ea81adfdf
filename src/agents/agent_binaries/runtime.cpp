#include "src/agents/agent_binaries/runtime.h"

#include "platform/process/process.h"
#include "src/agents/agent_binaries/download.h"
#include "src/agents/agent_binaries/promotion.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <thread>

namespace klavora::agent_binaries {
namespace {

constexpr std::string_view kLogTarget = "klavora::agent_binaries";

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
    std::vector<stdfs::path> vendors, manifests, packages;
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
        packages.push_back(cwd / "sidecar" / "node_modules");
        packages.push_back(cwd / ".." / "sidecar" / "node_modules");
    }
    s.vendor_dirs = dedupe_paths(std::move(vendors));
    s.manifest_candidates = dedupe_paths(std::move(manifests));
    s.node_modules_dirs = dedupe_paths(std::move(packages));
    s.custom_path = [db](AgentProvider p) { return custom_executable_setting(db, p); };
    return s;
}

stdfs::path stage_agent_from_bundle(const Sources& sources, AgentProvider p) {
    auto source = bundled_agent_source(sources, p);
    if (!source) throw AppError::other(fmt::format("No bundled {} binary source found", identifier(p)));
    auto app_data = sources.app_data();
    auto folder = runtime_root(app_data) / std::string(identifier(p)) / "bundled";
    try {
        stdfs::create_directories(folder);
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
    auto target = folder / std::string(info(p).executable);
    Companions companions;
    PromotionPairs pairs;
    try {
        if (p == AgentProvider::Codex) {
            for (const auto& [name, path] : codex_companion_sources(*source)) {
                auto final_path = folder / name;
                pairs.emplace_back(staged_artifact_path(final_path), final_path);
                copy_executable(path, pairs.back().first);
                companions.emplace_back(name, final_path);
            }
        }
        pairs.emplace_back(staged_artifact_path(target), target);
        copy_executable(*source, pairs.back().first);
    } catch (...) {
        for (const auto& [staged, final_path] : pairs) {
            std::error_code ignored;
            stdfs::remove(staged, ignored);
        }
        throw;
    }
    promote_runtime_artifacts(pairs);
    write_metadata(app_data, p, "bundled", target, file_mtime_unix_ms(*source), companions);
    return link_agent_runtime(app_data, p, target, companions);
}

stdfs::path stage_agent_from_bundle_if_missing(const Sources& sources, AgentProvider p) {
    auto app_data = sources.app_data();
    auto link = link_path(app_data, p);
    if (managed_agent_link_is_valid(app_data, p, link) && bundled_managed_copy_is_current(sources, p, link)) return link;
    return stage_agent_from_bundle(sources, p);
}

void emit_current_agent_binary_row(const Sources& sources, AgentProvider p, const ProgressSink& progress) {
    if (!progress) return;
    std::vector<std::string> ignored;
    try {
        progress(status_row_json(status_to_row(status_for_provider(sources, p, ignored))));
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "emit failed", {{"error", e.what()}});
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

nlohmann::ordered_json prefetch_agent_binaries_for_update(const Sources& sources, const ProgressSink& progress,
                                                          const Sleep& sleep) {
    std::optional<stdfs::path> app_data;
    try {
        app_data = sources.app_data();
    } catch (const std::exception&) {
        app_data.reset();
    }
    std::vector<std::thread> threads;
    for (auto p : kListOrder) {
        std::optional<std::string> custom;
        try {
            custom = sources.custom_path ? sources.custom_path(p) : std::nullopt;
        } catch (const std::exception&) {
            custom.reset();
        }
        std::error_code ec;
        if (custom || !app_data || !stdfs::exists(link_path(*app_data, p), ec)) continue;
        threads.emplace_back([&sources, &progress, &sleep, p] {
            try {
                prefetch_upcoming_agent(sources, p, progress, sleep);
            } catch (const std::exception& e) {
                logging::debug(kLogTarget, fmt::format("prefetch skipped: {}", e.what()),
                               {{"provider", std::string(identifier(p))}});
            }
        });
    }
    for (auto& t : threads) t.join();
    return agent_binary_state(sources);
}

}  // namespace klavora::agent_binaries
