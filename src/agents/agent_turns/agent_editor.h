#pragma once
// The editor binding and the Codex delegation of an agent turn, settled before a "send_message",
// "warm_agent" or remote-control line is written.

#include "src/agents/agent_turns/turn_services.h"
#include "src/storage/db/db.h"

#include <optional>
#include <string>

namespace klavora::agent_turns {

// The editor project a turn links to (none for no project), or why it could not be settled.
struct EditorLink {
    std::optional<std::string> path;
    std::optional<std::string> error;
};

struct PreparedAgentEditor {
    std::optional<std::string> editor_project_path;
    bool editor_mcp_enabled = false;
};

bool is_editor_project_package(const std::string& path);
EditorLink editor_link_for_turn(const db::Db& db, const std::optional<db::ChatEditorLink>& link,
                                const std::optional<std::string>& workspace_id);
EditorLink validate_linked_editor_project(const std::optional<std::string>& path);
EditorLink linked_editor_project(const db::Db& db, const std::optional<std::string>& chat_id,
                                 const std::optional<std::string>& workspace_id);

// Checks the mode ("code" or "klavora"; absent is "code"), then starts the editor unless the link
// failed. Throws AppError "Unsupported app mode '{}'"; every other failure only turns the tools off.
PreparedAgentEditor prepare_agent_editor(const EditorLink& link, const TurnServices& services,
                                         const std::optional<std::string>& mode);

// The effort a delegated Codex turn runs with.
std::string codex_delegation_effort(const std::string& model, const std::string& effort);
// The trimmed JSON string stored under `key`; throws "Codex delegation is enabled but no {} is configured.".
std::string read_delegation_setting(sqlite::Conn& conn, std::string_view key, std::string_view name);
// None when delegation is off, the {"model", "effort"} object, or an AppError.
std::optional<Json> codex_delegation_decision(const db::Db& db, const TurnServices& services);
// Delegation is only read for Claude turns (an absent provider counts as Claude).
std::optional<Json> resolve_codex_delegation(const db::Db& db, const TurnServices& services,
                                             const std::optional<std::string>& provider);

}  // namespace klavora::agent_turns
