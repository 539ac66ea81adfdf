#pragma once
// What the user interface sees of the managed agent programs and tools: per-provider status,
// snapshot rows, progress rows and the whole state, built from the store, the application's own
// copies (its resources) and the local manifest.

#include "src/agents/agent_binaries/provider.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_binaries {

namespace stdfs = std::filesystem;

// Where the status and staging look. Tests build their own.
struct Sources {
    std::function<stdfs::path()> app_data;  // throws AppError when it cannot be resolved
    std::vector<stdfs::path> vendor_dirs;   // folders holding the application's own copies
    std::vector<stdfs::path> node_modules_dirs;  // package folders of a development checkout
    std::vector<stdfs::path> manifest_candidates;
    // The user's own executable for a provider, none when unset; throws when it cannot be read.
    std::function<std::optional<std::string>(AgentProvider)> custom_path;
    // The maker's manifest location; this build has none, so only KLAVORA_AGENT_BINARY_MANIFEST_URL applies.
    std::optional<std::string> default_manifest_url;
    // Certificates to trust for downloads instead of the system's (a test server's).
    std::optional<stdfs::path> http_ca_file;
};

using OptText = std::optional<std::string>;

struct AgentBinaryStatus {
    AgentProvider provider;
    std::string status;  // "ready", "missing", "failed", "custom_path"
    OptText version, path, source, custom_path, error;
};

struct ToolchainBinaryStatus {
    std::string name;
    std::string status;  // "ready", "missing", "not_bundled"
    OptText path, source, error;
};

// One binary row: a snapshot of a provider or a step of an installation. Both carry the same keys.
struct BinaryRow {
    AgentProvider provider;
    std::string kind = "current";
    std::string state;
    OptText version;
    std::uint64_t bytes_downloaded = 0;
    std::optional<std::uint64_t> bytes_total;
    OptText error;
    std::optional<std::uint64_t> next_attempt_unix_ms;
    std::optional<std::uint32_t> attempt;
    OptText path, source, custom_path;
};

// AgentBinaryStatusRow key order / AgentBinaryProgress key order.
nlohmann::ordered_json status_row_json(const BinaryRow& row);
nlohmann::ordered_json progress_json(const BinaryRow& row);
nlohmann::ordered_json status_json(const AgentBinaryStatus& status);

// The program in the application's own copies for a provider, when there is a usable one.
std::optional<stdfs::path> bundled_agent_source(const Sources& sources, AgentProvider provider);
std::optional<stdfs::path> bundled_tool_source(const Sources& sources, const std::string& tool);
// False only when the managed copy came from the application's own copies and those changed since.
bool bundled_managed_copy_is_current(const Sources& sources, AgentProvider provider, const stdfs::path& path);

// None (or OpenCode's version) when `path` is acceptable as the provider's own executable; throws
// AppError saying why not.
OptText validate_custom_agent_executable(AgentProvider provider, const std::string& path);

AgentBinaryStatus status_for_provider(const Sources& sources, AgentProvider provider,
                                      std::vector<std::string>& verification_errors);
BinaryRow status_to_row(const AgentBinaryStatus& status);
// The snapshot rows of all providers, in list order.
nlohmann::ordered_json agent_binary_rows(const Sources& sources);
// {"binDir", "binaries", "toolchain", "verificationErrors"}; creates the bin folder.
nlohmann::ordered_json agent_binary_state(const Sources& sources);
std::vector<ToolchainBinaryStatus> toolchain_statuses(const Sources& sources);

// A "started", "ready" or "failed" step of the current binary.
BinaryRow simple_progress(const Sources& sources, AgentProvider provider, const std::string& state,
                          const OptText& path, const OptText& error);

}  // namespace klavora::agent_binaries
