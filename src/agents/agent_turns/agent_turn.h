#pragma once
// Sending a message to an agent and warming an agent ahead of a turn: gather what only the core
// knows (editor binding, environment, Codex delegation, send-time flags, Computer Use preferences)
// and write one "send_message" or "warm_agent" line.

#include "src/agents/agent_turns/agent_editor.h"
#include "src/agents/agent_turns/agent_turns_args.h"

#include <map>
#include <optional>
#include <string>

namespace klavora::sidecar {
class ManagedSidecar;
}

namespace klavora::agent_turns {

struct SendTimeFlags {
    bool agent_handoff_enabled = false;
};

// Read fresh for every request line; never fails (anything unreadable is false).
SendTimeFlags send_time_flags(const db::Db& db);

// The variables the project configuration defines for (root, cwd); none when unavailable.
std::optional<std::map<std::string, std::string>> resolve_turn_environment(const TurnServices& services,
                                                                           const std::string& root,
                                                                           const std::string& cwd);

// Computer Use glue of a turn.
bool kl_code_model(std::string_view model);
// Turns the outcome of a preference read into what the line carries; throws AppError when a strict
// (scheduled, unattended) run cannot go on.
Json send_preferences(const std::optional<Json>& preferences, const std::optional<std::string>& read_error,
                      bool strict);

// What a turn line carries besides its arguments.
struct TurnSurroundings {
    Json computer_use_preferences;  // null when none
    PreparedAgentEditor editor;
    SendTimeFlags flags;
    std::optional<std::map<std::string, std::string>> environment;
    std::optional<Json> codex_delegation;
};

Json send_message_line(const SendMessageArgs& args, const TurnSurroundings& s);
Json warm_agent_line(const WarmAgentArgs& args, const TurnSurroundings& s);

// The commands; each throws AppError with the text the user interface shows. Blocking: run them on
// the blocking pool.
void send_message(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                  const SendMessageArgs& args);
void warm_agent(sidecar::ManagedSidecar& sidecar, const db::Db& db, const TurnServices& services,
                const WarmAgentArgs& args);

}  // namespace klavora::agent_turns
