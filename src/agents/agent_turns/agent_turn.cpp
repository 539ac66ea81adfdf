#include "src/agents/agent_turns/agent_turn.h"

#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/line_values.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"
#include "src/agents/sidecar/managed_sidecar.h"

#include <fmt/format.h>

namespace klavora::agent_turns {
namespace {

constexpr std::string_view kLogTarget = "klavora::agent_turns";
constexpr std::string_view kOptionalWarning = "Computer Use settings unavailable for a Claude or ZE Rivu turn: ";

using line_values::opt;

// What an absent Computer Use part reports: switched off.
Json computer_use_off() {
    Json object = Json::object();
    object["enabled"] = false;
    object["alwaysAllowedApps"] = Json::array();
    return object;
}

std::string error_text(const std::exception& e) { return e.what(); }

// The optional path: preferences only when Computer Use is switched on and globally enabled.
Json optional_preferences(const TurnServices& services, const std::function<Json()>& read) {
    try {
        if (!services.computer_use_switch_on || !services.computer_use_switch_on()) return nullptr;
        Json preferences = read();
        auto global = preferences.is_object() ? preferences.find("globalEnabled") : preferences.end();
        if (!preferences.is_object() || global == preferences.end() || *global != true) return nullptr;
        return preferences;
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, std::string(kOptionalWarning) + error_text(e));
        return nullptr;
    }
}

Json preferences_for_turn(const TurnServices& services, const std::string& chat_id,
                          const std::optional<std::string>& task_id, const std::string& turn_id, bool unattended) {
    if (!services.computer_use_preferences_for_turn) return computer_use_off();
    return services.computer_use_preferences_for_turn(chat_id, task_id, turn_id, unattended);
}

Json send_computer_use(const TurnServices& services, const SendMessageArgs& a) {
    const std::string provider = a.provider.value_or("");
    bool unattended = a.unattended.value_or(false);
    std::string chat_id = a.chat_session_id.value_or("");
    bool strict_capable = provider == "codex" || (provider == "claude" && a.rodarira_zuv_task_id && unattended);
    if (strict_capable) {
        std::optional<Json> preferences;
        std::optional<std::string> read_error;
        try {
            preferences = preferences_for_turn(services, chat_id, a.rodarira_zuv_task_id, a.session_id, unattended);
        } catch (const AppError& e) {
            read_error = e.what();
        } catch (const std::exception& e) {
            throw AppError::other(std::string("Computer Use settings: ") + e.what());
        }
        return send_preferences(preferences, read_error, unattended && a.rodarira_zuv_task_id.has_value());
    }
    if (provider == "claude" || (provider == "acp" && kl_code_model(a.model)))
        return optional_preferences(services, [&] {
            return preferences_for_turn(services, chat_id, std::nullopt, a.session_id, unattended);
        });
    return nullptr;
}

Json warm_computer_use(const TurnServices& services, const WarmAgentArgs& a) {
    auto global = [&] { return services.computer_use_preferences ? services.computer_use_preferences() : computer_use_off(); };
    const std::string provider = a.provider.value_or("");
    if (provider == "claude" || (provider == "acp" && kl_code_model(a.model))) return optional_preferences(services, global);
    if (provider == "codex") {
        try {
            return global();
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError::other(std::string("Computer Use settings: ") + e.what());
        }
    }
    return nullptr;
}

void add_surroundings_tail(Json& line, const TurnSurroundings& s) {
    line["environmentVariables"] = line_values::environment(s.environment);
    line["codexDelegation"] = s.codex_delegation ? *s.codex_delegation : Json();
}

}  // namespace

std::optional<std::map<std::string, std::string>> resolve_turn_environment(const TurnServices& services,
                                                                           const std::string& root,
                                                                           const std::string& cwd) {
    if (!services.resolve_env) return std::nullopt;
    try {
        return services.resolve_env(root, cwd);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, std::string("project environment unavailable for the turn: ") + e.what());
        return std::nullopt;
    }
}

SendTimeFlags send_time_flags(const db::Db& db) {
    try {
        auto conn = db.write();
        auto stored = settings::get(*conn, "experimental_agent_handoff");
        if (!stored) return {};
        auto value = nlohmann::json::parse(*stored, nullptr, false);
        return {value.is_boolean() && value.get<bool>()};
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("send-time flags unreadable: ") + e.what());
        return {};
    }
}

bool kl_code_model(std::string_view model) {
    if (model.starts_with("opencode:")) model.remove_prefix(9);
    return model.starts_with("klavora/");
}

Json send_preferences(const std::optional<Json>& preferences, const std::optional<std::string>& read_error,
                      bool strict) {
    if (read_error || !preferences) {
        std::string error = read_error.value_or("no preferences");
        if (strict)
            throw AppError::other(
                "Computer Use could not verify this scheduled run, so the prompt was not sent. " + error);
        logging::warn(kLogTarget, "Computer Use settings unavailable for a Codex send: " + error);
        Json substitute = computer_use_off();
        substitute["error"] = "Computer Use settings could not be read.";
        return substitute;
    }
    if (strict) {
        auto enabled = preferences->is_object() ? preferences->find("enabled") : preferences->end();
        if (!preferences->is_object() || enabled == preferences->end() || *enabled != true)
            throw AppError::other("Computer Use is no longer enabled for this scheduled run, so the prompt was not sent.");
    }
    return *preferences;
}

Json send_message_line(const SendMessageArgs& a, const TurnSurroundings& s) {
    Json line = Json::object();
    line["type"] = "send_message";
    line["rodariraZuvPreferences"] = s.computer_use_preferences;
    line["id"] = a.session_id;
    line["chatSessionId"] = opt(a.chat_session_id);
    line["prompt"] = a.prompt;
    line["model"] = a.model;
    line["effort"] = opt(a.effort);
    line["planMode"] = opt(a.plan_mode);
    line["codexApprovalMode"] = opt(a.codex_approval_mode);
    line["codexPersonality"] = opt(a.codex_personality);
    line["claudePersonality"] = opt(a.claude_personality);
    line["editAutoAccept"] = opt(a.edit_auto_accept);
    line["unattended"] = opt(a.unattended);
    line["fastMode"] = opt(a.fast_mode);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    line["chromeEnabled"] = opt(a.chrome_enabled);
    line["smoothStreaming"] = opt(a.smooth_streaming);
    if (a.images) {
        Json images = Json::array();
        for (const auto& image : *a.images) images.push_back(send_image_to_json(image));
        line["images"] = std::move(images);
    } else {
        line["images"] = nullptr;
    }
    line["cwd"] = opt(a.cwd);
    line["additionalDirectories"] = opt(a.additional_directories);
    line["targetBranch"] = opt(a.target_branch);
    line["repoRoot"] = opt(a.repo_root);
    line["customPromptGeneral"] = opt(a.custom_prompt_general);
    line["mode"] = opt(a.mode);
    line["editorMcpEnabled"] = s.editor.editor_mcp_enabled;
    line["agentHandoffEnabled"] = s.flags.agent_handoff_enabled;
    line["editorProjectPath"] = opt(s.editor.editor_project_path);
    line["needsSystemInstruction"] = opt(a.needs_system_instruction);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["latestLocalTurnAt"] = opt(a.latest_local_turn_at);
    line["knownProviderTurnIds"] = opt(a.known_provider_turn_ids);
    line["resumeSessionAt"] = opt(a.resume_session_at);
    line["provider"] = opt(a.provider);
    line["acpAgentId"] = opt(a.acp_agent_id);
    add_surroundings_tail(line, s);
    return line;
}

Json warm_agent_line(const WarmAgentArgs& a, const TurnSurroundings& s) {
    Json line = Json::object();
    line["type"] = "warm_agent";
    line["rodariraZuvPreferences"] = s.computer_use_preferences;
    line["id"] = a.chat_session_id;
    line["chatSessionId"] = a.chat_session_id;
    line["provider"] = opt(a.provider);
    line["acpAgentId"] = opt(a.acp_agent_id);
    line["cwd"] = opt(a.cwd);
    line["model"] = a.model;
    line["effort"] = opt(a.effort);
    line["reconcileWarmEffort"] = opt(a.reconcile_warm_effort);
    line["planMode"] = opt(a.plan_mode);
    line["editAutoAccept"] = opt(a.edit_auto_accept);
    line["fastMode"] = opt(a.fast_mode);
    line["claudePersonality"] = opt(a.claude_personality);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    line["chromeEnabled"] = opt(a.chrome_enabled);
    line["additionalDirectories"] = opt(a.additional_directories);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["needsSystemInstruction"] = opt(a.needs_system_instruction);
    line["latestLocalTurnAt"] = opt(a.latest_local_turn_at);
    line["knownProviderTurnIds"] = opt(a.known_provider_turn_ids);
    line["codexApprovalMode"] = opt(a.codex_approval_mode);
    line["mode"] = opt(a.mode);
    line["editorMcpEnabled"] = s.editor.editor_mcp_enabled;
    line["agentHandoffEnabled"] = s.flags.agent_handoff_enabled;
    line["editorProjectPath"] = opt(s.editor.editor_project_path);
    add_surroundings_tail(line, s);
    return line;
}

void send_message(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                  const SendMessageArgs& a) {
    if (a.chat_session_id && services.creative_start_turn) {
        if (auto refusal = services.creative_start_turn(*a.chat_session_id, a.session_id))
            logging::warn(kLogTarget, "creative turn registration skipped: " + *refusal);
    }
    TurnSurroundings s;
    s.editor = prepare_agent_editor(linked_editor_project(db, a.chat_session_id, std::nullopt), services, a.mode);
    sidecar::spawn(sidecar);
    if (a.cwd) s.environment = resolve_turn_environment(services, a.project_root.value_or(a.repo_root.value_or(*a.cwd)), *a.cwd);
    s.codex_delegation = resolve_codex_delegation(db, services, a.provider);
    s.flags = send_time_flags(db);
    s.computer_use_preferences = send_computer_use(services, a);
    send_line(sidecar, send_message_line(a, s));
}

void warm_agent(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                const WarmAgentArgs& a) {
    if (services.creative_open_chat) services.creative_open_chat(a.chat_session_id);
    TurnSurroundings s;
    s.editor = prepare_agent_editor(linked_editor_project(db, a.chat_session_id, a.workspace_id), services, a.mode);
    sidecar::spawn(sidecar);
    if (a.cwd) s.environment = resolve_turn_environment(services, a.project_root.value_or(*a.cwd), *a.cwd);
    s.codex_delegation = resolve_codex_delegation(db, services, a.provider);
    s.flags = send_time_flags(db);
    s.computer_use_preferences = warm_computer_use(services, a);
    send_line(sidecar, warm_agent_line(a, s));
}

}  // namespace klavora::agent_turns
