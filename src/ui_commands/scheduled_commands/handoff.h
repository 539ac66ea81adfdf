#pragma once
// Recent hand-offs between agent chats: user messages an agent sent to another chat, and
// hand-offs still waiting in a chat's queue.

#include "src/storage/sqlite/sqlite.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::scheduled_commands {

// Entries {targetChatId, originChatId, callerTurnId, handoffId, atMs, queued}: the hand-off
// messages created in the last `since_ms` milliseconds before `now_ms` (with a caller, also that
// caller's own hand-offs of its turn, however old), then every queued hand-off.
nlohmann::ordered_json agent_handoff_recent_with_conn(sqlite::Conn& conn, std::int64_t since_ms,
                                                      const std::optional<std::string>& caller_chat_id,
                                                      const std::optional<std::string>& caller_turn_id,
                                                      std::int64_t now_ms);

}  // namespace klavora::scheduled_commands
