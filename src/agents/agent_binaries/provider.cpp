#include "src/agents/agent_binaries/provider.h"

#include "src/base/error/error.h"

#include <fmt/format.h>

namespace klavora::agent_binaries {

const ProviderInfo& info(AgentProvider provider) {
    static const ProviderInfo infos[] = {
        {"claude", "claude", "Claude Code", "claude_executable_path"},
        {"codex", "codex", "Codex", "codex_executable_path"},
        {"acp", "opencode", "OpenCode", "opencode_executable_path"},
        {"grok", "grok", "Grok Build", "grok_executable_path"},
    };
    return infos[static_cast<int>(provider)];
}

AgentProvider parse_provider(std::string_view name) {
    if (name == "claude") return AgentProvider::Claude;
    if (name == "codex") return AgentProvider::Codex;
    if (name == "acp" || name == "opencode") return AgentProvider::OpenCode;
    if (name == "grok") return AgentProvider::Grok;
    throw AppError::other(fmt::format("Unknown provider: {}", name));
}

}  // namespace klavora::agent_binaries
