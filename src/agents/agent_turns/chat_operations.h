#pragma once
// Chat operations the user interface sends to a running agent: turn controls, visible chats,
// ratings, context usage and session runtime status. Each builds one request line ("type" first,
// "id" second, every key present, absent values as null) and queues it for the sidecar.

#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/agents/agent_turns/turn_services.h"

#include <string>
#include <vector>

namespace klavora::dispatch {
class EventSink;
}
namespace klavora::sidecar {
class ManagedSidecar;
}

namespace klavora::agent_turns {

// The lines, built without sending.
Json cancel_line(const std::string& session_id);
Json steer_line(const std::string& turn_id, const std::string& chat_session_id, const std::string& prompt,
                const std::vector<SendImage>& images, const std::string& provider, const std::string& steer_id);
Json rollback_line(const RollbackArgs& args);
Json close_chat_line(const std::string& session_id, OptBool forget_remote_mapping);
Json compact_line(const CompactSessionArgs& args);
Json reset_provider_line(const ResetProviderArgs& args);
Json mutate_codex_goal_line(const MutateCodexGoalArgs& args);
Json submit_user_input_line(const SubmitUserInputArgs& args);
Json submit_elicitation_line(const SubmitElicitationArgs& args);
Json respond_to_permission_line(const RespondToPermissionArgs& args);
Json set_visible_chats_line(const std::string& window_label, const std::vector<std::string>& chat_session_ids);
Json rate_message_line(const RateMessageArgs& args);
Json context_usage_line(const ContextUsageArgs& args);
Json session_runtime_status_line(const SessionRuntimeStatusArgs& args);
// The status reported for a chat when no sidecar runs.
Json idle_session_runtime_status(const SessionRuntimeStatusArgs& args);

// Queues `line` compactly; throws AppError "sidecar not running" / "sidecar channel closed".
void send_line(sidecar::ManagedSidecar& sidecar, const Json& line);

// The commands. Each throws AppError with the text the user interface shows.
void cancel_turn(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const std::string& session_id);
void steer(sidecar::ManagedSidecar& sidecar, const std::string& turn_id, const std::string& chat_session_id,
           const std::string& prompt, const std::vector<SendImage>& images, const std::string& provider,
           const std::string& steer_id);
void rollback(sidecar::ManagedSidecar& sidecar, const RollbackArgs& args);
void close_chat(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const std::string& session_id,
                OptBool forget_remote_mapping);
void compact_session(sidecar::ManagedSidecar& sidecar, const CompactSessionArgs& args);
// Starts a sidecar first when none runs.
void reset_provider(sidecar::ManagedSidecar& sidecar, const ResetProviderArgs& args);
void mutate_codex_goal(sidecar::ManagedSidecar& sidecar, const MutateCodexGoalArgs& args);
void submit_user_input(sidecar::ManagedSidecar& sidecar, const SubmitUserInputArgs& args);
void submit_elicitation(sidecar::ManagedSidecar& sidecar, const SubmitElicitationArgs& args);
void respond_to_permission(sidecar::ManagedSidecar& sidecar, const RespondToPermissionArgs& args);
void set_visible_chats(sidecar::ManagedSidecar& sidecar, const std::string& window_label,
                       const std::vector<std::string>& chat_session_ids);
void rate_message(sidecar::ManagedSidecar& sidecar, const RateMessageArgs& args);
void context_usage(sidecar::ManagedSidecar& sidecar, const ContextUsageArgs& args);

// Asks the sidecar for the chat's runtime status; without a sidecar, reports the idle status itself.
void session_runtime_status(sidecar::ManagedSidecar& sidecar, dispatch::EventSink& events,
                            const SessionRuntimeStatusArgs& args);
// Emits the idle status as a "sidecar:event" to every window. Throws
// "failed to emit idle session runtime status: {}".
void emit_idle_session_runtime_status(dispatch::EventSink& events, const SessionRuntimeStatusArgs& args);

}  // namespace klavora::agent_turns
