#pragma once
// What the turn commands use of parts of the application that live elsewhere (creative job
// ownership, the native editor, project configuration, provider state, Computer Use). The
// application registers one as managed state; an empty member means the part is not available.

#include "src/host/dispatch/decode.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_turns {

using Json = dispatch::Json;

struct TurnServices {
    // Creative job ownership. `creative_start_turn` returns a refusal text, or none.
    std::function<std::optional<std::string>(const std::string& chat_id, const std::string& turn_id)>
        creative_start_turn;
    std::function<void(const std::string& chat_id)> creative_open_chat;
    std::function<void(const std::string& id)> creative_cancel;
    std::function<void(const std::string& chat_id)> creative_close_chat;

    // Starts the native editor headless for an agent, opening `project` when given; throws when it
    // cannot. Empty: the editor is not available, so the turn goes without editor tools.
    std::function<void(const std::optional<std::string>& project)> editor_ensure_running;

    // Variables the project configuration defines for (configuration root, working directory);
    // throws on failure. Empty: no environment is sent.
    std::function<std::map<std::string, std::string>(const std::string& root, const std::string& cwd)> resolve_env;

    // Provider state for Codex delegation. Empty `codex_auth_configured`: not signed in. Empty
    // `executable_resolves`: looked up on PATH.
    std::function<bool()> codex_auth_configured;
    std::function<bool(std::string_view executable)> executable_resolves;

    // Computer Use; each throws AppError when the settings cannot be read. Empty: Computer Use is
    // switched off and its preferences say so.
    std::function<bool()> computer_use_switch_on;
    std::function<Json(const std::string& chat_id, const std::optional<std::string>& task_id,
                       const std::string& turn_id, bool unattended)>
        computer_use_preferences_for_turn;
    std::function<Json()> computer_use_preferences;
};

}  // namespace klavora::agent_turns
