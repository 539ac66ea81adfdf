#pragma once
// Registers the agent-turn commands (sending, warming, turn controls, visible chats, ratings,
// context usage, runtime status) in a command table. They find `sidecar::ManagedSidecar` in the
// managed state, and use `db::Db` and `TurnServices` from it when registered (otherwise the
// process-wide database and no neighbouring services).

namespace klavora::dispatch {
class CommandTable;
}

namespace klavora::agent_turns {

void add_turn_commands(dispatch::CommandTable& table);

}  // namespace klavora::agent_turns
