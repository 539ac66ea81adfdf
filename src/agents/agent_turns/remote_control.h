#pragma once
// Remote control of a chat and Codex remote access: the sidecar implements both; these commands
// add what it needs to run the chat's agent without a turn (editor binding, environment, Codex
// delegation, hand-off flag) and write one line each.

#include "src/agents/agent_turns/agent_turn.h"
#include "src/agents/agent_turns/agent_turns_args.h"

namespace klavora::agent_turns {

void remote_control_set(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                        const RemoteControlSetArgs& args);
void remote_control_rename(sidecar::ManagedSidecar& sidecar, const RemoteControlRenameArgs& args);
// Returns the request id sent as "id".
std::string remote_control_update_mode(sidecar::ManagedSidecar& sidecar, const db::Db& db,
                                       const TurnServices& services, const RemoteControlUpdateModeArgs& args);
void codex_remote_set_enabled(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                              const CodexRemoteAccessSetArgs& args);

}  // namespace klavora::agent_turns
