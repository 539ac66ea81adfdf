#pragma once
// The agent-binary manifest (agent-binary-manifest.json): for each provider the version to install
// and where each of its files comes from, with the expected digest and size.

#include "src/agents/agent_binaries/provider.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_binaries {

enum class ArtifactCompression { None, Gzip, Zstd };

struct RemoteArtifactEntry {
    std::string name;
    std::string url;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    ArtifactCompression compression = ArtifactCompression::None;
};

struct RemoteBinaryEntry {
    RemoteArtifactEntry artifact;
    std::string version;
    std::vector<RemoteArtifactEntry> companions;  // by name, byte order
};

std::optional<RemoteArtifactEntry> parse_remote_artifact(const nlohmann::json& object, const std::string& name);
// None when the manifest has no usable entry for the provider.
std::optional<RemoteBinaryEntry> parse_manifest_entry(const nlohmann::json& manifest, AgentProvider provider);
// The entry of the first existing candidate file that has one; throws AppError for a file that
// cannot be read or parsed.
std::optional<RemoteBinaryEntry> local_manifest_entry(const std::vector<std::filesystem::path>& candidates,
                                                      AgentProvider provider);

// The override list of KLAVORA_AGENT_BINARY_MANIFEST_URL: comma-separated, trimmed, empty pieces dropped.
std::vector<std::string> manifest_override_urls();

}  // namespace klavora::agent_binaries
