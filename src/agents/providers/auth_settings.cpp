#include "src/agents/providers/auth_settings.h"

#include "src/agents/agent_binaries/resolve.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>

#include <array>

namespace klavora::providers {
namespace {

constexpr std::string_view kLogTarget = "klavora::providers";

struct KeyOutcome {
    std::string key;
    bool unavailable = false;
};

// The key is resolved whatever the method, so a legacy copy moves into the keychain either way.
KeyOutcome key_for(const Credentials& c, const std::string& method, const std::string& key_name, const char* label,
                   const char* inactive, std::vector<std::string>& problems) {
    try {
        auto key = resolve_provider_api_key(c, key_name);
        return {method == "api_key" ? key.value_or("") : "", false};
    } catch (const std::exception& e) {
        if (method == "api_key") {
            problems.push_back(fmt::format("{}: {}", label, e.what()));
            return {"", true};
        }
        logging::warn(kLogTarget, fmt::format(fmt::runtime(inactive), e.what()));
        return {"", false};
    }
}

}  // namespace

std::vector<std::string> apply_auth_settings_inner(const Credentials& c, const agent_binaries::Sources& sources,
                                                   sidecar::ManagedSidecar& sidecar) {
    auto revision = ++c.state->auth_settings_revision;
    sidecar.spawn();
    auto claude_method = provider_auth_method(c.db, "claude_auth_method");
    auto codex_method = provider_auth_method(c.db, "codex_auth_method");
    auto claude = agent_binaries::resolve_agent_binary_env_snapshot(sources, "claude");
    auto codex = agent_binaries::resolve_agent_binary_env_snapshot(sources, "codex");
    auto opencode = agent_binaries::resolve_agent_binary_env_snapshot(sources, "acp");
    auto grok = agent_binaries::resolve_agent_binary_env_snapshot(sources, "grok");

    std::vector<std::string> problems;
    auto claude_key = key_for(c, claude_method, kClaudeApiKey, "Claude API key", "inactive Claude API key migration skipped: {}", problems);
    auto codex_key = key_for(c, codex_method, kCodexApiKey, "Codex API key", "inactive Codex API key migration skipped: {}", problems);

    std::optional<std::string> opencode_error;
    std::string opencode_text = "{}";
    try {
        if (auto stored = c.keychain->get_keychain_setting_blocking(kOpencodeKeys)) opencode_text = *stored;
    } catch (const std::exception& e) {
        opencode_error = e.what();
    }
    auto opencode_keys = nlohmann::ordered_json::parse(opencode_text, nullptr, false);
    if (!opencode_keys.is_object()) opencode_keys = nlohmann::ordered_json::object();
    auto managed = c.state->managed_llm_credential();

    nlohmann::ordered_json line;
    line["type"] = "provider_auth_settings";
    line["id"] = agent_binaries::uuid_v4();
    line["claudeAuthMethod"] = claude_method;
    line["claudeApiKey"] = claude_key.key;
    line["claudeApiKeyUnavailable"] = claude_key.unavailable;
    line["claudeExecutablePath"] = claude.path.value_or("");
    line["codexAuthMethod"] = codex_method;
    line["codexApiKey"] = codex_key.key;
    line["codexApiKeyUnavailable"] = codex_key.unavailable;
    line["codexExecutablePath"] = codex.path.value_or("");
    line["codexExecutableCustom"] = codex.custom;
    line["opencodeExecutablePath"] = opencode.path.value_or("");
    line["grokExecutablePath"] = grok.path.value_or("");
    line["opencodeProviderApiKeys"] = std::move(opencode_keys);
    line["opencodeProviderApiKeysUnavailable"] = opencode_error.has_value();
    line["managedLlm"] = managed ? *managed : nlohmann::ordered_json();
    line["authSettingsRevision"] = revision;
    try {
        sidecar.send(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } catch (const std::exception& e) {
        std::string text = e.what();
        if (text.find("sidecar not running") == std::string::npos && text.find("sidecar channel closed") == std::string::npos)
            throw;
    }
    if (opencode_error) problems.push_back(fmt::format("OpenCode provider keys: {}", *opencode_error));
    return problems;
}

}  // namespace klavora::providers
