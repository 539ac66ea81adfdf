#pragma once
// The environment that processes started for a workspace receive from the project configuration.

#include "src/workspaces/config/resolve.h"

#include <string_view>

namespace klavora::config {

// `.env` text: KEY=value lines, optional "export ", matching outer quotes removed, nothing else
// interpreted.
EnvMap parse_dotenv(std::string_view text);

// AWS_REGION, CLAUDE_CODE_USE_BEDROCK, ANTHROPIC_VERTEX_PROJECT_ID, CLAUDE_CODE_USE_VERTEX and
// GIT_SSH_COMMAND from the cloud-provider and SSH settings.
EnvMap provider_env_overrides(const ResolvedConfig& cfg);

// Configured variables, then the listed dotenv files in order, then the provider variables.
// Never fails; unreadable files are skipped.
EnvMap resolve_env_for_workspace(const stdfs::path& root, const stdfs::path& workspace,
                                 const std::optional<std::string>& project_id,
                                 const Sources& sources = Sources{db::Db()});

// The same over a configuration the caller already resolved.
EnvMap env_for_workspace(const ResolvedConfig& cfg, const stdfs::path& root, const stdfs::path& workspace);

}  // namespace klavora::config
