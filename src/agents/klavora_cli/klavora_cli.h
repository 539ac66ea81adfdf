#pragma once
// The access key of the product's command-line tool, kept in its own configuration
// (<app data>/klavora-cli/config.json, mode 0600), which the sidecar also hands to the agents; and
// the check of that key against the account with the tool's `whoami`.

#include "src/host/dispatch/command.h"

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace klavora::klavora_cli {

inline constexpr const char* kDefaultBaseUrl = "https://app.klavora.com";
// The prefix of access keys minted for the product's MCP server.
inline constexpr const char* kMintedKeyPrefix = "klvmcp_";

std::filesystem::path config_dir();
std::filesystem::path config_path();
// All throw AppError.
bool has_key();
void clear_key();
void write_key(const std::string& key, const std::optional<std::string>& base_url);

// The result of `klavora whoami --json`: {"status", "email", "userId", "workspaceId", "detail"}.
nlohmann::ordered_json classify_whoami(std::optional<int> exit_code, const std::string& out, const std::string& err);
nlohmann::ordered_json check_key(const std::filesystem::path& resource_dir, std::chrono::milliseconds timeout = std::chrono::seconds(25));

void add_commands(dispatch::CommandTable& table, const std::string& resource_dir);

}  // namespace klavora::klavora_cli
