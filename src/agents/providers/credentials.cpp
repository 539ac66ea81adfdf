#include "src/agents/providers/credentials.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

namespace klavora::providers {
namespace {

constexpr std::string_view kLogTarget = "klavora::providers";

bool blank(const std::optional<std::string>& value) { return !value || trim(*value).empty(); }

}  // namespace

std::string trim(std::string_view text) {
    auto start = text.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos) return {};
    return std::string(text.substr(start, text.find_last_not_of(" \t\n\r\f\v") - start + 1));
}

std::optional<nlohmann::ordered_json> ProviderState::managed_llm_credential() const {
    std::shared_lock lock(managed_llm_lock_);
    return managed_llm_;
}

void ProviderState::set_managed_llm_credential(std::optional<nlohmann::ordered_json> value) {
    std::unique_lock lock(managed_llm_lock_);
    managed_llm_ = std::move(value);
}

std::optional<std::string> provider_setting_string(const db::Db& db, const std::string& name) {
    try {
        auto conn = db.write();
        auto stored = settings::get(*conn, name);
        if (!stored) return std::nullopt;
        auto value = nlohmann::json::parse(*stored, nullptr, false);
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string provider_auth_method(const db::Db& db, const std::string& name) {
    auto value = provider_setting_string(db, name);
    return value && trim(*value) == "api_key" ? "api_key" : "oauth";
}

std::optional<std::string> legacy_provider_api_key(const db::Db& db, const std::string& key) {
    auto value = provider_setting_string(db, key);
    if (blank(value)) return std::nullopt;
    return trim(*value);
}

void clear_legacy_provider_api_key(const db::Db& db, const std::string& key) {
    auto conn = db.write();
    if (settings::get(*conn, key)) settings::delete_(*conn, key);
}

bool is_provider_api_key(const std::string& key) { return key == kCodexApiKey || key == kClaudeApiKey; }

std::optional<std::string> resolve_provider_api_key(const Credentials& c, const std::string& key) {
    std::lock_guard lock(c.state->secret_migration_lock);
    std::optional<std::string> stored;
    try {
        stored = c.keychain->get_keychain_setting_blocking(key);
    } catch (const AppError&) {
        if (legacy_provider_api_key(c.db, key))
            logging::warn(kLogTarget, "legacy provider API key remains unavailable because Keychain read failed", {{"key", key}});
        throw;
    }
    if (!blank(stored)) {
        try {
            clear_legacy_provider_api_key(c.db, key);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("could not clear migrated provider API key: {}", e.what()), {{"key", key}});
        }
        return trim(*stored);
    }
    auto legacy = legacy_provider_api_key(c.db, key);
    if (!legacy) return std::nullopt;
    try {
        if (stored) c.keychain->set_keychain_setting_blocking(key, *legacy);
        else c.keychain->set_keychain_setting_if_absent_blocking(key, *legacy);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("provider API key migration to Keychain failed: {}", e.text()), {{"key", key}});
        throw;
    }
    std::optional<std::string> back;
    try {
        back = c.keychain->get_keychain_setting_blocking(key);
    } catch (const AppError&) {
        back.reset();
    }
    if (blank(back)) {
        logging::warn(kLogTarget, "provider API key migration could not be verified", {{"key", key}});
        throw AppError::other("Provider API key migration to Keychain could not be verified");
    }
    clear_legacy_provider_api_key(c.db, key);
    logging::info(kLogTarget, "migrated provider API key from SQLite to Keychain", {{"key", key}});
    return trim(*back);
}

void provider_set_api_key(const Credentials& c, const std::string& key, const std::string& value) {
    if (!is_provider_api_key(key)) throw AppError::other("Unknown provider API key");
    auto trimmed = trim(value);
    std::lock_guard lock(c.state->secret_migration_lock);
    if (!trimmed.empty()) {
        c.keychain->set_keychain_setting_blocking(key, trimmed);
        try {
            clear_legacy_provider_api_key(c.db, key);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("could not clear legacy provider API key after save: {}", e.what()), {{"key", key}});
        }
        return;
    }
    clear_legacy_provider_api_key(c.db, key);
    c.keychain->delete_keychain_setting_blocking(key);
}

std::filesystem::path codex_home() {
    if (const char* home = std::getenv("CODEX_HOME")) return home;
    const char* user = std::getenv("HOME");
    return std::filesystem::path(user ? user : "/") / ".codex";
}

bool codex_auth_configured(const Credentials& c) {
    if (provider_auth_method(c.db, "codex_auth_method") == "api_key") {
        try {
            if (!blank(c.keychain->get_keychain_setting_blocking(kCodexApiKey))) return true;
        } catch (const AppError&) {
            // Fall through to the legacy copy.
        }
        return legacy_provider_api_key(c.db, kCodexApiKey).has_value();
    }
    std::ifstream in(codex_home() / "auth.json");
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return false;
    auto mode = doc.find("auth_mode");
    return mode != doc.end() && mode->is_string() && !mode->get<std::string>().empty();
}

bool valid_managed_llm_credential(const nlohmann::ordered_json& value) {
    if (!value.is_object()) return false;
    auto token = value.find("token");
    auto base = value.find("baseUrl");
    auto provider = value.find("provider");
    return token != value.end() && token->is_string() && !trim(token->get<std::string>()).empty() && base != value.end() &&
           base->is_string() && provider != value.end() && provider->is_object();
}

bool has_opencode_provider_key(const std::optional<std::string>& text) {
    if (!text) return false;
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object()) return false;
    for (const char* name : {"GOOGLE_GENERATIVE_AI_API_KEY", "GOOGLE_API_KEY", "DEEPSEEK_API_KEY", "XAI_API_KEY",
                             "OPENROUTER_API_KEY", "OPENCODE_API_KEY"}) {
        auto it = doc.find(name);
        if (it != doc.end() && it->is_string() && !trim(it->get<std::string>()).empty()) return true;
    }
    return false;
}

}  // namespace klavora::providers
