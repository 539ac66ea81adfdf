#pragma once
// The agent providers whose command-line programs the application keeps in its own bin folder.

#include <array>
#include <string>
#include <string_view>

namespace klavora::agent_binaries {

enum class AgentProvider { Claude, Codex, OpenCode, Grok };

struct ProviderInfo {
    std::string_view identifier;       // records, folder and metadata names ("acp" for OpenCode)
    std::string_view executable;       // file name of the program and of its link
    std::string_view display_name;
    std::string_view custom_path_key;  // settings key of the user's own executable
};

const ProviderInfo& info(AgentProvider provider);
inline std::string_view identifier(AgentProvider p) { return info(p).identifier; }

// Exact names: "claude", "codex", "acp" or "opencode", "grok"; throws AppError "Unknown provider: {}".
AgentProvider parse_provider(std::string_view name);

// The order every list of rows and statuses follows.
inline constexpr std::array<AgentProvider, 4> kListOrder = {AgentProvider::Claude, AgentProvider::Codex,
                                                            AgentProvider::Grok, AgentProvider::OpenCode};

}  // namespace klavora::agent_binaries
