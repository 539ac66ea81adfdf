#pragma once
// Copying skills and slash commands between Claude Code and Codex, and the outcome record of a sync.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_config_sync {

struct SyncFailure {
    std::string category;  // "skills", "slashCommands" or "mcpServers"
    std::string name;
    std::string reason;
};

struct SyncResult {
    std::uint32_t successes = 0;
    std::vector<SyncFailure> failures;
    std::vector<std::string> unsupported_mcp;
    nlohmann::ordered_json to_json() const;
};

// Folders holding a regular SKILL.md, sorted by byte order.
std::vector<std::string> list_skill_names(const std::filesystem::path& folder);
// Copies one skill folder; with `name`, a SKILL.md without front matter gets one. Never throws.
void copy_skill_dir(const std::filesystem::path& source, const std::filesystem::path& destination,
                    const std::optional<std::string>& name, SyncResult& result);
// Stems ("git/commit") of the Markdown files below `root`, unsorted.
void collect_markdown_stems(const std::filesystem::path& root, const std::filesystem::path& folder, std::vector<std::string>& out);
void copy_named_markdown(const std::filesystem::path& source_root, const std::filesystem::path& destination_root,
                         const std::string& stem, SyncResult& result);

}  // namespace klavora::agent_config_sync
