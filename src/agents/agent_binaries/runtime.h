#pragma once
// Installing a provider's program from the application's own copies, the per-provider locks, and
// the bodies of the install and prefetch commands.

#include "src/agents/agent_binaries/status.h"
#include "src/storage/db/db.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace klavora::agent_binaries {

inline constexpr std::string_view kDownloadsUnavailable = "Downloading agent binaries is not available in this build";

// One lock per provider for the whole process: every change to a provider's program holds it.
std::mutex& agent_provider_lock(AgentProvider provider);

// The sources of the running application: the application data folder, `resource_dir` and the
// folder of the executable for the application's own copies, and the custom paths in `db`'s settings.
Sources default_sources(db::Db db, const std::string& resource_dir);

// The user's own executable setting of a provider (a JSON string), trimmed; OpenCode's only when absolute.
std::optional<std::string> custom_executable_setting(const db::Db& db, AgentProvider provider);

// Receives each "agent_binary_progress" payload.
using ProgressSink = std::function<void(const nlohmann::ordered_json& payload)>;
using Sleep = std::function<void(std::chrono::milliseconds)>;

// Installs the application's own copy as the "bundled" version through one promotion and links it;
// returns the link. The caller holds the provider's lock.
stdfs::path stage_agent_from_bundle(const Sources& sources, AgentProvider provider);
// Keeps a valid, current managed link; otherwise installs the application's own copy.
stdfs::path stage_agent_from_bundle_if_missing(const Sources& sources, AgentProvider provider);

// The provider's status row, sent as "agent_binary_progress".
void emit_current_agent_binary_row(const Sources& sources, AgentProvider provider, const ProgressSink& progress);

// The command bodies: rows of all providers after the install, and the state after the prefetch.
nlohmann::ordered_json request_agent_binary_download(const Sources& sources, std::string_view agent,
                                                     const ProgressSink& progress, const Sleep& sleep);
nlohmann::ordered_json prefetch_agent_binaries_for_update(const Sources& sources, const ProgressSink& progress,
                                                          const Sleep& sleep);

}  // namespace klavora::agent_binaries
