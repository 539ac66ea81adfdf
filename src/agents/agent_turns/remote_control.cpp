#include "src/agents/agent_turns/remote_control.h"

#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/line_values.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/uuid/uuid.h"

namespace klavora::agent_turns {
namespace {

using line_values::opt;

bool same_outcome(const EditorLink& a, const EditorLink& b) { return a.path == b.path && a.error == b.error; }

Json global_computer_use_preferences(const TurnServices& services) {
    if (!services.computer_use_preferences) return Json{{"enabled", false}, {"alwaysAllowedApps", Json::array()}};
    try {
        return services.computer_use_preferences();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(std::string("Computer Use settings: ") + e.what());
    }
}

}  // namespace

void remote_control_set(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                        const RemoteControlSetArgs& a) {
    std::optional<PreparedAgentEditor> binding;
    if (a.enabled) {
        if (services.creative_open_chat) services.creative_open_chat(a.chat_session_id);
        binding = prepare_agent_editor(linked_editor_project(db, a.chat_session_id, a.workspace_id), services, a.mode);
    }
    sidecar::spawn(sidecar);
    std::optional<std::map<std::string, std::string>> environment;
    if (a.cwd) environment = resolve_turn_environment(services, a.project_root.value_or(*a.cwd), *a.cwd);
    auto flags = send_time_flags(db);
    auto delegation = resolve_codex_delegation(db, services, std::nullopt);

    Json line = Json::object();
    line["type"] = "remote_control_set";
    line["id"] = a.chat_session_id;
    line["chatSessionId"] = a.chat_session_id;
    line["remoteControlEnabled"] = a.enabled;
    line["remoteControlName"] = opt(a.name);
    line["cwd"] = opt(a.cwd);
    line["mode"] = opt(a.mode);
    line["editorMcpEnabled"] = binding ? Json(binding->editor_mcp_enabled) : Json();
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    line["editorProjectPath"] = binding ? opt(binding->editor_project_path) : Json();
    line["model"] = opt(a.model);
    line["effort"] = opt(a.effort);
    line["planMode"] = opt(a.plan_mode);
    line["editAutoAccept"] = opt(a.edit_auto_accept);
    line["fastMode"] = opt(a.fast_mode);
    line["claudePersonality"] = opt(a.claude_personality);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    line["chromeEnabled"] = opt(a.chrome_enabled);
    line["additionalDirectories"] = opt(a.additional_directories);
    line["environmentVariables"] = line_values::environment(environment);
    line["codexDelegation"] = delegation ? *delegation : Json();
    line["providerSessionId"] = opt(a.provider_session_id);
    line["needsSystemInstruction"] = opt(a.needs_system_instruction);
    send_line(sidecar, line);
}

void remote_control_rename(sidecar::ManagedSidecar& sidecar, const RemoteControlRenameArgs& a) {
    sidecar::spawn(sidecar);
    Json line = Json::object();
    line["type"] = "remote_control_rename";
    line["id"] = a.chat_session_id;
    line["chatSessionId"] = a.chat_session_id;
    line["remoteControlName"] = a.name;
    line["provider"] = opt(a.provider);
    line["providerSessionId"] = opt(a.provider_session_id);
    send_line(sidecar, line);
}

std::string remote_control_update_mode(sidecar::ManagedSidecar& sidecar, const db::Db& db,
                                       const TurnServices& services, const RemoteControlUpdateModeArgs& a) {
    // Chats with the same link outcome share one prepared binding.
    std::vector<std::pair<EditorLink, PreparedAgentEditor>> prepared;
    Json bindings = Json::object();
    std::optional<PreparedAgentEditor> top;
    for (const auto& chat_id : a.chat_session_ids) {
        auto link = linked_editor_project(db, chat_id, a.workspace_id);
        auto known = std::find_if(prepared.begin(), prepared.end(),
                                  [&](const auto& entry) { return same_outcome(entry.first, link); });
        if (known == prepared.end()) {
            prepared.emplace_back(link, prepare_agent_editor(link, services, a.mode));
            known = std::prev(prepared.end());
        }
        const auto& binding = known->second;
        Json entry = Json::object();
        entry["editorMcpEnabled"] = binding.editor_mcp_enabled;
        entry["editorProjectPath"] = opt(binding.editor_project_path);
        bindings[chat_id] = std::move(entry);
        if (!top) top = binding;
    }
    if (!top) top = prepare_agent_editor(linked_editor_project(db, std::nullopt, a.workspace_id), services, a.mode);
    sidecar::spawn(sidecar);
    auto request_id = uuid::v4();
    auto flags = send_time_flags(db);

    Json line = Json::object();
    line["type"] = "remote_control_update_mode";
    line["id"] = request_id;
    line["chatSessionIds"] = a.chat_session_ids;
    line["mode"] = a.mode;
    line["editorMcpEnabled"] = top->editor_mcp_enabled;
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    line["editorProjectPath"] = opt(top->editor_project_path);
    line["editorBindings"] = std::move(bindings);
    send_line(sidecar, line);
    return request_id;
}

void codex_remote_set_enabled(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                              const CodexRemoteAccessSetArgs& a) {
    Json preferences;
    std::optional<PreparedAgentEditor> binding;
    if (a.enabled) {
        preferences = global_computer_use_preferences(services);
        binding = prepare_agent_editor(linked_editor_project(db, std::nullopt, a.workspace_id), services, a.mode);
    }
    sidecar::spawn(sidecar);
    auto flags = send_time_flags(db);

    Json line = Json::object();
    line["type"] = "codex_remote_set_enabled";
    line["id"] = "codex-remote-set-enabled";
    line["remoteControlEnabled"] = a.enabled;
    line["rodariraZuvPreferences"] = preferences;
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    line["mode"] = opt(a.mode);
    line["editorMcpEnabled"] = binding ? Json(binding->editor_mcp_enabled) : Json();
    line["agentHandoffEnabled"] = flags.agent_handoff_enabled;
    line["editorProjectPath"] = binding ? opt(binding->editor_project_path) : Json();
    send_line(sidecar, line);
}

}  // namespace klavora::agent_turns
