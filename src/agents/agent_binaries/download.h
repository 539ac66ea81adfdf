#pragma once
// Installing a provider's program from a manifest entry: each artifact downloaded with resume and
// three attempts, decompressed, checked for size, SHA-256 and a native header, staged beside its
// destination and promoted in one transaction; then the metadata and the links. On top of it: the
// install with its fallback to the application's own copy, the prefetch of an announced version
// and the upgrade of a drifted one.

#include "src/agents/agent_binaries/manifest.h"
#include "src/agents/agent_binaries/runtime.h"

#include <filesystem>
#include <optional>
#include <string>

namespace klavora::agent_binaries {

// "{{agent}}", "{{target}}", "{{current_version}}" and "{{version}}" replaced in this order.
std::string expand_url_template(const std::string& text, AgentProvider provider, const std::optional<std::string>& version);
// The override locations, then the build's own location when it has one; duplicates dropped.
std::vector<std::string> manifest_urls(const Sources& sources);
// The entry of the first remote location that has one. Without the override variable a fruitless
// search is no error.
std::optional<RemoteBinaryEntry> fetch_remote_manifest_entry(const Sources& sources, AgentProvider provider);
// True when the installed version's metadata records exactly the entry's digests.
bool managed_meta_matches_manifest(const std::filesystem::path& app_data, AgentProvider provider,
                                   const std::filesystem::path& program, const RemoteBinaryEntry& entry);

// Throws AppError saying what does not match.
void verify_remote_candidate(AgentProvider provider, const std::filesystem::path& file, const RemoteArtifactEntry& entry);

// Returns the link (activate) or the program in its version folder.
std::filesystem::path download_remote_agent(const Sources& sources, AgentProvider provider, const RemoteBinaryEntry& entry,
                                            bool activate, const ProgressSink& progress, const Sleep& sleep);
// Local manifest, then remote manifest, then the application's own copy. The caller holds the
// provider's lock.
std::filesystem::path stage_agent_with_remote_fallback(const Sources& sources, AgentProvider provider,
                                                       const ProgressSink& progress, const Sleep& sleep);
void prefetch_upcoming_agent(const Sources& sources, AgentProvider provider, const ProgressSink& progress,
                             const Sleep& sleep);
void upgrade_agent_if_drifted(const Sources& sources, AgentProvider provider, const ProgressSink& progress,
                              const Sleep& sleep);

}  // namespace klavora::agent_binaries
