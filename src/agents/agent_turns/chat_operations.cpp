#include "src/agents/agent_turns/chat_operations.h"

#include "src/agents/agent_turns/line_values.h"
#include "src/host/dispatch/event_names.h"
#include "src/host/dispatch/events.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/managed_sidecar.h"

namespace klavora::agent_turns {
namespace {

using line_values::opt;

Json head(std::string_view type, const std::string& id) {
    Json line = Json::object();
    line["type"] = type;
    line["id"] = id;
    return line;
}

}  // namespace

Json cancel_line(const std::string& session_id) { return head("cancel", session_id); }

Json steer_line(const std::string& turn_id, const std::string& chat_session_id, const std::string& prompt,
                const std::vector<SendImage>& images, const std::string& provider, const std::string& steer_id) {
    Json line = head("steer", turn_id);
    line["chatSessionId"] = chat_session_id;
    line["prompt"] = prompt;
    Json list = Json::array();
    for (const auto& image : images) list.push_back(send_image_to_json(image));
    line["images"] = std::move(list);
    line["provider"] = provider;
    line["steerId"] = steer_id;
    return line;
}

Json rollback_line(const RollbackArgs& a) {
    Json line = head("rollback", a.turn_id);
    line["chatSessionId"] = a.chat_session_id;
    line["previousProviderSessionId"] = a.previous_provider_session_id;
    line["cwd"] = a.cwd;
    return line;
}

Json close_chat_line(const std::string& session_id, OptBool forget_remote_mapping) {
    Json line = head("close_chat", session_id);
    line["chatSessionId"] = session_id;
    line["forgetRemoteMapping"] = forget_remote_mapping.value_or(false);
    return line;
}

Json compact_line(const CompactSessionArgs& a) {
    Json line = head("compact", a.turn_id);
    line["chatSessionId"] = a.chat_session_id;
    line["provider"] = opt(a.provider);
    line["model"] = opt(a.model);
    line["effort"] = opt(a.effort);
    line["planMode"] = opt(a.plan_mode);
    line["cwd"] = opt(a.cwd);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["codexApprovalMode"] = opt(a.codex_approval_mode);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    return line;
}

Json reset_provider_line(const ResetProviderArgs& a) {
    Json line = head("reset_provider", a.request_id);
    line["chatSessionId"] = a.chat_session_id;
    line["provider"] = a.provider;
    line["cwd"] = opt(a.cwd);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["droppedTurns"] = opt(a.dropped_turns);
    line["codexApprovalMode"] = opt(a.codex_approval_mode);
    line["restartOnly"] = a.restart_only.value_or(false);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    return line;
}

Json mutate_codex_goal_line(const MutateCodexGoalArgs& a) {
    Json line = head("mutate_codex_goal", a.session_id);
    line["chatSessionId"] = a.session_id;
    line["goalAction"] = a.action;
    line["cwd"] = opt(a.cwd);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["codexApprovalMode"] = opt(a.codex_approval_mode);
    line["goalObjective"] = opt(a.goal_objective);
    line["goalStatus"] = opt(a.goal_status);
    line["enterpriseDataPrivacy"] = opt(a.enterprise_data_privacy);
    return line;
}

Json submit_user_input_line(const SubmitUserInputArgs& a) {
    Json line = head("submit_user_input", a.turn_id);
    line["userInputId"] = a.user_input_id;
    line["resolution"] = a.resolution;
    return line;
}

Json submit_elicitation_line(const SubmitElicitationArgs& a) {
    Json line = head("submit_elicitation", a.elicitation_id);
    line["elicitationId"] = a.elicitation_id;
    line["elicitationResolution"] = a.resolution;
    return line;
}

Json respond_to_permission_line(const RespondToPermissionArgs& a) {
    Json line = head("respond_to_permission", a.permission_id);
    line["permissionId"] = a.permission_id;
    line["behavior"] = a.behavior;
    return line;
}

Json set_visible_chats_line(const std::string& window_label, const std::vector<std::string>& chat_session_ids) {
    Json line = head("set_visible_chats", "visible:" + window_label);
    line["windowLabel"] = window_label;
    line["chatSessionIds"] = chat_session_ids;
    return line;
}

Json rate_message_line(const RateMessageArgs& a) {
    Json line = head("rate_message", a.message_uuid);
    line["chatSessionId"] = a.chat_session_id;
    line["messageUuid"] = a.message_uuid;
    line["sentiment"] = a.sentiment;
    return line;
}

Json context_usage_line(const ContextUsageArgs& a) {
    Json line = head("context_usage", a.chat_session_id);
    line["chatSessionId"] = a.chat_session_id;
    line["provider"] = opt(a.provider);
    line["cwd"] = opt(a.cwd);
    line["providerSessionId"] = opt(a.provider_session_id);
    line["model"] = opt(a.model);
    return line;
}

Json session_runtime_status_line(const SessionRuntimeStatusArgs& a) {
    Json line = head("session_runtime_status", a.chat_session_id);
    line["chatSessionId"] = a.chat_session_id;
    line["provider"] = opt(a.provider);
    line["requestedTurnId"] = opt(a.requested_turn_id);
    return line;
}

Json idle_session_runtime_status(const SessionRuntimeStatusArgs& a) {
    Json status = Json::object();
    status["kind"] = "session_runtime_status";
    status["chatSessionId"] = a.chat_session_id;
    status["provider"] = a.provider.value_or("claude");
    status["activelyWorking"] = false;
    status["hasPendingCancellation"] = false;
    status["requestedTurnId"] = opt(a.requested_turn_id);
    return status;
}

void send_line(sidecar::ManagedSidecar& sidecar, const Json& line) { sidecar.send(line.dump()); }

void cancel_turn(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const std::string& session_id) {
    if (services.creative_cancel) services.creative_cancel(session_id);
    send_line(sidecar, cancel_line(session_id));
}

void steer(sidecar::ManagedSidecar& sidecar, const std::string& turn_id, const std::string& chat_session_id,
           const std::string& prompt, const std::vector<SendImage>& images, const std::string& provider,
           const std::string& steer_id) {
    send_line(sidecar, steer_line(turn_id, chat_session_id, prompt, images, provider, steer_id));
}

void rollback(sidecar::ManagedSidecar& sidecar, const RollbackArgs& args) { send_line(sidecar, rollback_line(args)); }

void close_chat(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const std::string& session_id,
                OptBool forget_remote_mapping) {
    if (services.creative_close_chat) services.creative_close_chat(session_id);
    send_line(sidecar, close_chat_line(session_id, forget_remote_mapping));
}

void compact_session(sidecar::ManagedSidecar& sidecar, const CompactSessionArgs& args) {
    send_line(sidecar, compact_line(args));
}

void reset_provider(sidecar::ManagedSidecar& sidecar, const ResetProviderArgs& args) {
    sidecar::spawn(sidecar);
    send_line(sidecar, reset_provider_line(args));
}

void mutate_codex_goal(sidecar::ManagedSidecar& sidecar, const MutateCodexGoalArgs& args) {
    send_line(sidecar, mutate_codex_goal_line(args));
}

void submit_user_input(sidecar::ManagedSidecar& sidecar, const SubmitUserInputArgs& args) {
    send_line(sidecar, submit_user_input_line(args));
}

void submit_elicitation(sidecar::ManagedSidecar& sidecar, const SubmitElicitationArgs& args) {
    send_line(sidecar, submit_elicitation_line(args));
}

void respond_to_permission(sidecar::ManagedSidecar& sidecar, const RespondToPermissionArgs& args) {
    send_line(sidecar, respond_to_permission_line(args));
}

void set_visible_chats(sidecar::ManagedSidecar& sidecar, const std::string& window_label,
                       const std::vector<std::string>& chat_session_ids) {
    send_line(sidecar, set_visible_chats_line(window_label, chat_session_ids));
}

void rate_message(sidecar::ManagedSidecar& sidecar, const RateMessageArgs& args) {
    send_line(sidecar, rate_message_line(args));
}

void context_usage(sidecar::ManagedSidecar& sidecar, const ContextUsageArgs& args) {
    send_line(sidecar, context_usage_line(args));
}

void emit_idle_session_runtime_status(dispatch::EventSink& events, const SessionRuntimeStatusArgs& args) {
    try {
        Json payload = idle_session_runtime_status(args).dump();
        dispatch::emit(events, dispatch::event_names::kSidecarEvent, dispatch::EventTarget::all(), payload.dump());
    } catch (const std::exception& e) {
        throw AppError::other(std::string("failed to emit idle session runtime status: ") + e.what());
    }
}

void session_runtime_status(sidecar::ManagedSidecar& sidecar, dispatch::EventSink& events,
                            const SessionRuntimeStatusArgs& args) {
    if (!sidecar.is_running()) return emit_idle_session_runtime_status(events, args);
    try {
        send_line(sidecar, session_runtime_status_line(args));
    } catch (const AppError&) {
        // A sidecar that stopped between the check and the send is idle, not failing.
        if (sidecar.is_running()) throw;
        emit_idle_session_runtime_status(events, args);
    }
}

}  // namespace klavora::agent_turns
