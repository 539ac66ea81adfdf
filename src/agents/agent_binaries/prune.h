#pragma once
// Removing retired runtime folders of a provider, with their metadata, abandoned downloads and stale
// temporary files. Never touched: the live version, versions a bin link points at, "bundled", the
// version the local manifest names, a folder holding the user's own executable, and anything used or
// written in the last seven days; nothing at all within seven days of the history's creation.

#include "src/agents/agent_binaries/status.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_binaries {

inline constexpr std::uint64_t kRetentionMs = 604800000;

struct PrunePolicy {
    std::uint64_t now = 0;
    std::uint64_t retention = kRetentionMs;
    std::optional<std::string> keep_version;
    std::optional<std::filesystem::path> protected_path;
};

struct PruneReport {
    std::vector<std::string> versions;
    std::vector<std::filesystem::path> files;
    std::optional<std::string> skipped;  // why the run stopped early
};

// Throws AppError only when the history cannot be saved.
PruneReport prune_retired_runtimes(const std::filesystem::path& app_data, AgentProvider provider, const PrunePolicy& policy);
// The start-up run of one provider: builds the policy, holds the provider's lock, logs the outcome.
void prune_retired_agent_runtimes(const Sources& sources, AgentProvider provider);

}  // namespace klavora::agent_binaries
