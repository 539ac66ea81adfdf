#include "src/agents/providers/register.h"

#include "src/agents/agent_binaries/resolve.h"
#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/providers/auth_settings.h"
#include "src/agents/providers/lookup.h"
#include "src/agents/providers/status.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdlib>

namespace klavora::providers {
namespace {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;
using Sources = std::shared_ptr<const agent_binaries::Sources>;

constexpr std::string_view kLogTarget = "klavora::providers";

StatusInputs inputs_for(const Credentials& c, const Sources& src, const char* agent, const char* method_key, const char* key_name) {
    StatusInputs in;
    in.program = agent_binaries::resolve_agent_binary_path(*src, agent);
    in.method = provider_auth_method(c.db, method_key);
    in.managed_prefix = managed_prefix_of(*src);
    if (in.method == "api_key") {
        try {
            in.key = resolve_provider_api_key(c, key_name);
        } catch (const std::exception& e) {
            in.key_error = fmt::format("Could not read API key from Keychain: {}", e.what());
        }
    }
    return in;
}

LocalAgentUse detect_local_agent_use(const Credentials& c, const Sources& src) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return {true, true, true};
    std::optional<std::filesystem::path> app_data;
    try {
        app_data = src->app_data();
    } catch (const std::exception&) {
        app_data.reset();
    }
    auto saved = cached_env(app_data);
    LocalUseContext context;
    context.home = home;
    context.search = system_search_path(managed_prefix_of(*src));
    context.env_set = [saved](const std::string& name) {
        const char* value = std::getenv(name.c_str());
        if (value != nullptr && *value != '\0') return true;
        if (!saved) return false;
        auto it = saved->find(name);
        return it != saved->end() && !it->second.empty();
    };
    context.claude_keychain_item = [k = c.keychain] { return k->generic_password_service_exists_blocking("Claude Code-credentials"); };
    context.claude_api_key = provider_auth_method(c.db, "claude_auth_method") == "api_key";
    context.codex_api_key = provider_auth_method(c.db, "codex_auth_method") == "api_key";
    return local_agent_use(context);
}

}  // namespace

std::optional<std::string> managed_prefix_of(const agent_binaries::Sources& sources) {
    try {
        return agent_binaries::managed_path_prefix(sources);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app, const std::string& resource_dir) {
    auto db = app.state().try_get<db::Db>();
    auto src = std::make_shared<const agent_binaries::Sources>(agent_binaries::default_sources(db ? *db : db::Db(), resource_dir));
    services.custom_agent_executable = [src](std::string_view provider) -> std::optional<std::string> {
        auto snapshot = agent_binaries::resolve_agent_binary_env_snapshot(*src, provider);
        return snapshot.custom ? snapshot.path : std::nullopt;
    };
}

Credentials credentials_of(const Call& call) {
    auto db = call.app().state().try_get<db::Db>();
    return {db ? *db : db::Db(), call.state<keychain::Keychain>("state"), call.state<ProviderState>("state")};
}

void add_commands(dispatch::CommandTable& t, const std::string& resource_dir, std::optional<agent_binaries::Sources> sources) {
    Sources src = std::make_shared<const agent_binaries::Sources>(
        sources ? std::move(*sources) : agent_binaries::default_sources(db::Db(), resource_dir));

    t.add_task_pool("provider_get_api_key", "join: ", [](Call& c) -> PoolJob {
        return [creds = credentials_of(c), key = c.arg<std::string>("key")]() -> Json {
            if (!is_provider_api_key(key)) throw AppError::other("Unknown provider API key");
            auto value = resolve_provider_api_key(creds, key);
            return value ? Json(*value) : Json();
        };
    });
    t.add_task_pool("provider_set_api_key", "legacy API key cleanup task: ", [](Call& c) -> PoolJob {
        return [creds = credentials_of(c), key = c.arg<std::string>("key"), value = c.arg<std::string>("value")]() -> Json {
            provider_set_api_key(creds, key, value);
            return nullptr;
        };
    });
    t.add_task("provider_managed_llm_status", [](Call& c) -> Json {
        auto stored = c.state<ProviderState>("state")->managed_llm_credential();
        if (!stored) return nullptr;
        stored->erase("token");
        return Json(*stored);
    });
    t.add_task_pool("provider_has_opencode_credentials", "join: ", [](Call& c) -> PoolJob {
        return [creds = credentials_of(c), include = c.arg<std::optional<bool>>("includeManaged").value_or(true)]() -> Json {
            if (include && creds.state->managed_llm_credential()) return true;
            return has_opencode_provider_key(creds.keychain->get_keychain_setting_blocking(kOpencodeKeys));
        };
    });
    t.add_task_pool("provider_apply_auth_settings", "join: ", [src](Call& c) -> PoolJob {
        return [creds = credentials_of(c), src, sidecar = c.state<sidecar::ManagedSidecar>("state")]() -> Json {
            auto problems = apply_auth_settings_inner(creds, *src, *sidecar);
            if (!problems.empty())
                throw AppError::other(
                    fmt::format("could not read provider credentials from Keychain: {}", fmt::join(problems, "; ")));
            return nullptr;
        };
    });
    t.add_task_pool("provider_set_managed_llm_credential", "join: ", [src](Call& c) -> PoolJob {
        auto credential = c.arg<std::optional<nlohmann::ordered_json>>("credential");
        if (credential && !credential->is_null() && !valid_managed_llm_credential(*credential))
            throw AppError::other("invalid managed LLM credential");
        return [creds = credentials_of(c), src, sidecar = c.state<sidecar::ManagedSidecar>("state"), credential]() -> Json {
            creds.state->set_managed_llm_credential(credential && !credential->is_null() ? credential : std::nullopt);
            auto problems = apply_auth_settings_inner(creds, *src, *sidecar);
            if (!problems.empty())
                logging::warn(kLogTarget, fmt::format("managed LLM credential installed; unrelated provider credentials unreadable: {}",
                                                      fmt::join(problems, "; ")));
            return nullptr;
        };
    });
    t.add_task_pool("detect_local_agent_use", "join: ", [src](Call& c) -> PoolJob {
        return [creds = credentials_of(c), src]() -> Json {
            auto use = detect_local_agent_use(creds, src);
            nlohmann::ordered_json j;
            j["claude"] = use.claude;
            j["codex"] = use.codex;
            j["grok"] = use.grok;
            return Json(j);
        };
    });
    t.add_task("detect_system_agent_path", [src](Call& c) -> Json {
        auto found = detect_system_agent_path(c.arg<std::string>("agent"), managed_prefix_of(*src));
        return found ? Json(*found) : Json();
    });
    t.add_task_pool("validate_agent_executable_path", "join: ", [](Call& c) -> PoolJob {
        return [provider = c.arg<std::string>("provider"), path = c.arg<std::string>("path")]() -> Json {
            auto version = agent_binaries::validate_custom_agent_executable(agent_binaries::parse_provider(provider), trim(path));
            return version ? Json(*version) : Json();
        };
    });
    t.add_task_pool("provider_codex_status", "join: ", [src](Call& c) -> PoolJob {
        return [creds = credentials_of(c), src]() -> Json {
            return Json(codex_status_blocking(inputs_for(creds, src, "codex", "codex_auth_method", kCodexApiKey)));
        };
    });
    t.add_task_pool("provider_claude_status", "join: ", [src, resource_dir](Call& c) -> PoolJob {
        return [creds = credentials_of(c), src, resource_dir]() -> Json {
            auto in = inputs_for(creds, src, "claude", "claude_auth_method", kClaudeApiKey);
            if (!in.program && !resource_dir.empty()) {
                auto bundled = std::filesystem::path(resource_dir) / "sidecar" / "vendor" / "claude";
                std::error_code ec;
                if (std::filesystem::exists(bundled, ec)) in.program = bundled.string();
            }
            return Json(claude_status_blocking(in));
        };
    });
    t.add_task_pool("provider_github_status", "join: ", [src](Call&) -> PoolJob {
        return [src]() -> Json { return Json(github_status_blocking(managed_prefix_of(*src))); };
    });
}

}  // namespace klavora::providers
