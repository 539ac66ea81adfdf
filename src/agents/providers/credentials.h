#pragma once
// Where the providers' credentials live: the Codex and Claude Code API keys in the keychain (rows
// of the settings table under the same names are legacy copies, moved into the keychain and then
// deleted), the OpenCode provider keys as one keychain item, the chosen sign-in method per provider
// in the settings, and the managed LLM credential in memory only.

#include "src/storage/db/db.h"
#include "src/storage/keychain/keychain.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>

namespace klavora::providers {

inline constexpr const char* kCodexApiKey = "codex_api_key";
inline constexpr const char* kClaudeApiKey = "claude_api_key";
inline constexpr const char* kOpencodeKeys = "opencode_provider_api_keys";

// Process-wide provider state, managed by the application.
class ProviderState {
public:
    // Serialises every resolution and save of a provider key.
    std::mutex secret_migration_lock;
    std::atomic<std::uint64_t> auth_settings_revision{0};

    std::optional<nlohmann::ordered_json> managed_llm_credential() const;
    void set_managed_llm_credential(std::optional<nlohmann::ordered_json> value);

private:
    mutable std::shared_mutex managed_llm_lock_;
    std::optional<nlohmann::ordered_json> managed_llm_;
};

// What the credential operations reach.
struct Credentials {
    db::Db db;
    std::shared_ptr<keychain::Keychain> keychain;
    std::shared_ptr<ProviderState> state;
};

// The setting as a JSON string; none for anything else, including failures.
std::optional<std::string> provider_setting_string(const db::Db& db, const std::string& name);
// "api_key" or "oauth".
std::string provider_auth_method(const db::Db& db, const std::string& name);
std::optional<std::string> legacy_provider_api_key(const db::Db& db, const std::string& key);
void clear_legacy_provider_api_key(const db::Db& db, const std::string& key);

// True for "codex_api_key" and "claude_api_key".
bool is_provider_api_key(const std::string& key);
// The key from the keychain, moving a legacy copy there first. Throws AppError.
std::optional<std::string> resolve_provider_api_key(const Credentials& c, const std::string& key);
// Stores a trimmed key; a blank value removes it. Throws AppError.
void provider_set_api_key(const Credentials& c, const std::string& key, const std::string& value);

// CODEX_HOME, else $HOME/.codex.
std::filesystem::path codex_home();
bool codex_auth_configured(const Credentials& c);

// `token` a non-blank string, `baseUrl` a string, `provider` an object.
bool valid_managed_llm_credential(const nlohmann::ordered_json& value);
bool has_opencode_provider_key(const std::optional<std::string>& text);

std::string trim(std::string_view text);

}  // namespace klavora::providers
