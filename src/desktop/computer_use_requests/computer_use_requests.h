#pragma once
// An agent's request to have Computer Use turned on for its chat, at most one card per chat: the
// check of the request, the row that records that the chat was asked (and whether the user
// declined), and the two commands the card reads and declines through.

#include "src/host/dispatch/command.h"
#include "src/storage/db/db.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace klavora::computer_use_request {

using Json = nlohmann::ordered_json;

// The text on one line: runs of Unicode white space become one space, none at either end.
std::string one_line(std::string_view text);

// The bridge operation `zem_request_computer_use`. Throws AppError.
Json agent_request(const db::Db& db, const Json& args);
Json state_with_conn(sqlite::Conn& conn, const std::string& chat_id);
Json decline_with_conn(sqlite::Conn& conn, const std::string& chat_id);

// `computer_use_request_state`, `computer_use_request_decline`.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db());

}  // namespace klavora::computer_use_request
