#pragma once
// Mirroring the user-level set-ups of Claude Code (~/.claude, ~/.claude.json) and Codex (~/.codex):
// skills, slash commands and prompts, and MCP servers, adding to each side only what it lacks; and
// importing Claude Desktop's MCP servers into Claude Code. Both are refused where the user's
// organisation manages data privacy.

#include "src/agents/agent_config_sync/skill_copy.h"
#include "src/storage/db/db.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace klavora::agent_config_sync {

// Throws AppError with the refusal.
void ensure_enterprise_privacy_allows_agent_config(const db::Db& db);
std::mutex& agent_config_lock();
// Throws AppError "HOME is not set".
std::filesystem::path home_dir();

SyncResult sync_agent_configs_blocking(const db::Db& db);
nlohmann::ordered_json import_claude_desktop_mcp_config_blocking(const db::Db& db);

// A bare TOML key when it can be one, else a quoted basic string.
std::string toml_key(const std::string& name);
// A TOML inline value; none for null (or anything containing one).
std::optional<std::string> toml_inline(const nlohmann::ordered_json& value);

}  // namespace klavora::agent_config_sync
