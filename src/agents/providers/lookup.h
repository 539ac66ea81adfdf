#pragma once
// Finding command-line programs: the augmented search path (the managed bin folder, then the usual
// installation folders, then the inherited PATH), the system search path (the same without the
// managed folder), and which agents the user already uses on this machine.

#include "platform/keychain/keychain.h"
#include "platform/process/process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace klavora::providers {

// `managed_prefix` is the managed bin folder, none when it cannot be determined.
std::string augmented_path(const std::optional<std::string>& managed_prefix);
std::string system_search_path(const std::optional<std::string>& managed_prefix);
std::optional<std::filesystem::path> resolve_on_path(const std::string& program, const std::string& search);
bool executable_resolves(const std::string& program, const std::optional<std::string>& managed_prefix);
// A command for `program` (looked up on the augmented path when it is a bare name) whose PATH is
// the augmented path; the caller adds arguments.
platform::process::SpawnOptions command_with_augmented_path(const std::string& program,
                                                            const std::optional<std::string>& managed_prefix);

// Runs to the end or kills the process group after `timeout`. Throws CommandFailure.
struct CommandFailure : std::runtime_error {
    bool timed_out;
    CommandFailure(const std::string& text, bool timeout) : std::runtime_error(text), timed_out(timeout) {}
};
platform::process::Output run_with_timeout(platform::process::SpawnOptions options, std::chrono::milliseconds timeout);

// The login-shell environment saved at start-up in <app data>/shell-env.json, none when unusable.
std::optional<std::map<std::string, std::string>> cached_env(const std::optional<std::filesystem::path>& app_data);

// False for a missing folder or one holding only ".DS_Store" and "skills"; true otherwise.
bool cli_home_used(const std::filesystem::path& folder);

struct LocalAgentUse {
    bool claude = false, codex = false, grok = false;
};

struct LocalUseContext {
    std::filesystem::path home;
    std::string search;
    std::function<bool(const std::string&)> env_set;
    std::function<platform::keychain::Presence()> claude_keychain_item;
    bool claude_api_key = false;
    bool codex_api_key = false;
};
LocalAgentUse local_agent_use(const LocalUseContext& context);

// "claude", "codex", "opencode"/"acp" looked up on the system search path. Throws AppError
// "unknown agent: {}".
std::optional<std::string> detect_system_agent_path(const std::string& agent, const std::optional<std::string>& managed_prefix);

}  // namespace klavora::providers
