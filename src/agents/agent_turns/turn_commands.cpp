#include "src/agents/agent_turns/turn_commands.h"

#include "src/agents/agent_turns/agent_turn.h"
#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/mcp_commands.h"
#include "src/agents/agent_turns/remote_control.h"
#include "src/agents/agent_turns/title_commands.h"
#include "src/agents/agent_turns/usage_commands.h"
#include "src/host/dispatch/command.h"
#include "src/agents/sidecar/managed_sidecar.h"

namespace klavora::agent_turns {
namespace {

using dispatch::Call;
using sidecar::ManagedSidecar;

ManagedSidecar& sidecar_of(const Call& c) { return *c.state<ManagedSidecar>("sidecar"); }

std::shared_ptr<const TurnServices> services_of(const Call& c) {
    if (auto services = c.app().state().try_get<TurnServices>()) return services;
    static const auto none = std::make_shared<const TurnServices>();
    return none;
}

db::Db db_of(const Call& c) {
    auto db = c.app().state().try_get<db::Db>();
    return db ? *db : db::Db();
}

template <class Args, void (*Fn)(ManagedSidecar&, const Args&)>
void add_args_command(dispatch::CommandTable& t, const char* name) {
    t.add_inline(name, [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        Fn(sidecar, c.arg<Args>("args"));
        return nullptr;
    });
}

// A command that prepares a turn-like line on the blocking pool.
template <class Args, void (*Fn)(ManagedSidecar&, const db::Db&, const TurnServices&, const Args&)>
void add_turn_command(dispatch::CommandTable& t, const char* name) {
    t.add_task_pool(name, "join: ", [](Call& c) -> dispatch::PoolJob {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        auto args = c.arg<Args>("args");
        return [sidecar, args = std::move(args), services = services_of(c), db = db_of(c)]() -> Json {
            Fn(*sidecar, db, *services, args);
            return nullptr;
        };
    });
}

template <class Args, Json (*Line)(const Args&, SendTimeFlags)>
void add_mcp_command(dispatch::CommandTable& t, const char* name) {
    t.add_task_pool(name, "join: ", [](Call& c) -> dispatch::PoolJob {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        auto args = c.arg<Args>("args");
        return [sidecar, args = std::move(args), db = db_of(c)]() -> Json {
            send_mcp_request(*sidecar, db, [&](SendTimeFlags flags) { return Line(args, flags); });
            return nullptr;
        };
    });
}

}  // namespace

void add_turn_commands(dispatch::CommandTable& t) {
    add_turn_command<SendMessageArgs, send_message>(t, "send_message");
    add_turn_command<WarmAgentArgs, warm_agent>(t, "warm_agent");
    t.add_inline("cancel_turn", [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        cancel_turn(sidecar, *services_of(c), c.arg<std::string>("sessionId"));
        return nullptr;
    });
    t.add_inline("close_chat", [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        auto session_id = c.arg<std::string>("sessionId");
        auto forget = c.arg<OptBool>("forgetRemoteMapping");
        close_chat(sidecar, *services_of(c), session_id, forget);
        return nullptr;
    });
    t.add_inline("steer", [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        auto turn_id = c.arg<std::string>("turnId");
        auto chat_session_id = c.arg<std::string>("chatSessionId");
        auto prompt = c.arg<std::string>("prompt");
        auto images = c.arg<std::vector<SendImage>>("images");
        auto provider = c.arg<std::string>("provider");
        auto steer_id = c.arg<std::string>("steerId");
        steer(sidecar, turn_id, chat_session_id, prompt, images, provider, steer_id);
        return nullptr;
    });
    t.add_inline("set_visible_chats", [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        auto label = c.arg<std::string>("windowLabel");
        auto chats = c.arg<std::vector<std::string>>("chatSessionIds");
        set_visible_chats(sidecar, label, chats);
        return nullptr;
    });
    t.add_inline("session_runtime_status", [](Call& c) -> Json {
        auto& sidecar = sidecar_of(c);
        session_runtime_status(sidecar, c.app().events(), c.arg<SessionRuntimeStatusArgs>("args"));
        return nullptr;
    });
    add_args_command<RollbackArgs, rollback>(t, "rollback");
    add_args_command<CompactSessionArgs, compact_session>(t, "compact_session");
    add_args_command<ResetProviderArgs, reset_provider>(t, "reset_provider");
    add_args_command<MutateCodexGoalArgs, mutate_codex_goal>(t, "mutate_codex_goal");
    add_args_command<SubmitUserInputArgs, submit_user_input>(t, "submit_user_input");
    add_args_command<SubmitElicitationArgs, submit_elicitation>(t, "submit_elicitation");
    add_args_command<RespondToPermissionArgs, respond_to_permission>(t, "respond_to_permission");
    add_args_command<RateMessageArgs, rate_message>(t, "rate_message");
    add_args_command<ContextUsageArgs, context_usage>(t, "context_usage");
    t.add_task_pool("generate_title", "title ownership: ", [](Call& c) -> dispatch::PoolJob {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        auto args = c.arg<GenerateTitleArgs>("args");
        return [sidecar, args = std::move(args), db = db_of(c)]() -> Json {
            generate_title(*sidecar, db, args);
            return nullptr;
        };
    });
    t.add_task("usage_limits", [](Call& c) -> Json {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        usage_limits(*sidecar, c.arg<UsageLimitsArgs>("args"));
        return nullptr;
    });
    t.add_task_pool("list_acp_models", "join: ", [](Call& c) -> dispatch::PoolJob {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        auto args = c.arg<ListAcpModelsArgs>("args");
        return [sidecar, args = std::move(args), services = services_of(c)]() -> Json {
            list_acp_models(*sidecar, *services, args);
            return nullptr;
        };
    });
    add_turn_command<RemoteControlSetArgs, remote_control_set>(t, "remote_control_set");
    t.add_task("remote_control_rename", [](Call& c) -> Json {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        remote_control_rename(*sidecar, c.arg<RemoteControlRenameArgs>("args"));
        return nullptr;
    });
    t.add_task_pool("remote_control_update_mode", "join: ", [](Call& c) -> dispatch::PoolJob {
        auto sidecar = c.state<ManagedSidecar>("sidecar");
        auto args = c.arg<RemoteControlUpdateModeArgs>("args");
        return [sidecar, args = std::move(args), services = services_of(c), db = db_of(c)]() -> Json {
            return remote_control_update_mode(*sidecar, db, *services, args);
        };
    });
    add_turn_command<CodexRemoteAccessSetArgs, codex_remote_set_enabled>(t, "codex_remote_set_enabled");
    add_mcp_command<McpStatusArgs, mcp_status_line>(t, "mcp_status");
    add_mcp_command<McpToggleArgs, mcp_toggle_line>(t, "mcp_toggle");
    add_mcp_command<McpReconnectArgs, mcp_reconnect_line>(t, "mcp_reconnect");
    add_mcp_command<McpAuthenticateArgs, mcp_authenticate_line>(t, "mcp_authenticate");
}

}  // namespace klavora::agent_turns
