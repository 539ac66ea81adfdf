#include "src/agents/runtime_staging/staging.h"

#include "platform/fs/fs.h"
#include "src/agents/agent_binaries/download.h"
#include "src/agents/agent_binaries/promotion.h"
#include "src/agents/agent_binaries/prune.h"
#include "src/agents/agent_binaries/store.h"
#include "src/agents/sidecar/bundled_cli.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/uuid/uuid.h"

#include <fmt/format.h>
#include <pthread.h>

#include <array>
#include <fstream>

namespace klavora::runtime_staging {
namespace {

namespace stdfs = std::filesystem;
using agent_binaries::AgentProvider;
constexpr std::string_view kLogTarget = "klavora::runtime_staging";
constexpr std::array<AgentProvider, 4> kStartupOrder = {AgentProvider::Claude, AgentProvider::Codex, AgentProvider::Grok,
                                                        AgentProvider::OpenCode};

std::optional<std::string> read_trimmed(const stdfs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return std::string();
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::uint64_t> size_of(const stdfs::path& path) {
    std::error_code ec;
    auto size = stdfs::file_size(path, ec);
    return ec ? std::nullopt : std::optional<std::uint64_t>(size);
}

void recover_promotions(const agent_binaries::Sources& sources) {
    try {
        auto root = agent_binaries::runtime_root(sources.app_data());
        std::error_code ec;
        if (!stdfs::exists(root, ec)) return;
        for (const auto& provider : stdfs::directory_iterator(root)) {
            if (!provider.is_directory() || provider.is_symlink()) continue;
            for (const auto& version : stdfs::directory_iterator(provider.path()))
                if (version.is_directory() && !version.is_symlink()) agent_binaries::recover_runtime_promotions_in_dir(version.path());
        }
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("managed runtime promotion recovery: {}", e.what()));
    }
}

}  // namespace

void stage_toolchain_from_bundle(const agent_binaries::Sources& sources, const stdfs::path& resource_dir) {
    auto bin = agent_binaries::bin_dir(sources.app_data());
    try {
        stdfs::create_directories(bin);
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
    auto version = agent_binaries::package_version();
    bool current = read_trimmed(bin / ".toolchain-version") == version;
    for (const std::string tool : {"rg", "gh", "watchexec", "klavora"}) {
        auto target = bin / tool;
        if (tool != "klavora") {
            auto source = agent_binaries::bundled_tool_source(sources, tool);
            if (!source) continue;
            auto a = size_of(*source), b = size_of(target);
            if (current && a && b && *a == *b) continue;
            agent_binaries::copy_executable(*source, target);
            continue;
        }
        auto source = sidecar::bundled_klavora_cli_source(resource_dir);
        if (!source) throw AppError::other("The app bundle has no Klavora CLI resource");
        auto manifest = sidecar::read_bundled_klavora_cli_manifest(*source);
        auto marker = read_trimmed(bin / ".klavora-cli-sha256");
        if (current && !agent_binaries::executable_error(target) && size_of(target) == manifest.size && marker &&
            iequals(*marker, manifest.sha256))
            continue;
        agent_binaries::copy_executable(*source, target);
        if (!iequals(agent_binaries::sha256_file(target), manifest.sha256))
            throw AppError::other(fmt::format("Staged Klavora CLI failed SHA-256 verification: {}", target.string()));
        agent_binaries::write_and_rename(bin / (".klavora-cli-sha256.tmp-" + uuid::v4_simple()),
                                         bin / ".klavora-cli-sha256", manifest.sha256 + "\n");
    }
    if (!current) {
        try {
            agent_binaries::write_and_rename(bin / (".toolchain-version.tmp-" + uuid::v4_simple()),
                                             bin / ".toolchain-version", version);
        } catch (const std::exception&) {
            // Only costs a recopy at the next start.
        }
    }
}

Maintenance::~Maintenance() { join(); }

void Maintenance::start(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back([work = std::move(work)] {
        pthread_setname_np(pthread_self(), "kl-agent-maint");
        work();
    });
}

void Maintenance::join() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

void stage_runtime_from_resources(const agent_binaries::Sources& sources, const stdfs::path& resource_dir,
                                  const StartupLinks& links, Maintenance& maintenance) {
    recover_promotions(sources);
    stdfs::path bin = ".";
    try {
        bin = agent_binaries::bin_dir(sources.app_data());
    } catch (const std::exception&) {
        // "." keeps the steps below harmless.
    }
    std::error_code ec;
    stdfs::create_directories(bin, ec);
    if (ec) {
        logging::warn(kLogTarget, fmt::format("managed runtime bin dir: {}", ec.message()));
        return;
    }
    for (auto p : kStartupOrder) {
        std::lock_guard lock(agent_binaries::agent_provider_lock(p));
        try {
            agent_binaries::stage_agent_from_bundle_if_missing(sources, p);
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, fmt::format("agent binary stage skipped: {}", e.what()),
                           {{"provider", std::string(agent_binaries::identifier(p))}});
        }
    }
    try {
        stage_toolchain_from_bundle(sources, resource_dir);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("toolchain stage skipped: {}", e.what()));
    }
    for (auto p : kStartupOrder) {
        maintenance.start([sources, links, p] {
            try {
                agent_binaries::upgrade_agent_if_drifted(sources, p, links.progress, links.sleep);
            } catch (const std::exception& e) {
                logging::debug(kLogTarget, fmt::format("drift upgrade skipped: {}", e.what()),
                               {{"provider", std::string(agent_binaries::identifier(p))}});
            }
            agent_binaries::prune_retired_agent_runtimes(sources, p);
        });
    }
    maintenance.start([sources, links] {
        auto p = AgentProvider::Codex;
        stdfs::path app_data;
        try {
            app_data = sources.app_data();
        } catch (const std::exception&) {
            return;
        }
        if (agent_binaries::managed_agent_link_is_valid(app_data, p, agent_binaries::link_path(app_data, p))) return;
        if (!links.codex_auth_configured || !links.codex_auth_configured()) return;
        std::lock_guard lock(agent_binaries::agent_provider_lock(p));
        std::optional<std::string> error;
        try {
            agent_binaries::stage_agent_with_remote_fallback(sources, p, links.progress, links.sleep);
        } catch (const std::exception& e) {
            error = e.what();
        }
        agent_binaries::emit_current_agent_binary_row(sources, p, links.progress);
        if (error) logging::debug(kLogTarget, fmt::format("codex delegation staging skipped: {}", *error));
    });
}

}  // namespace klavora::runtime_staging
