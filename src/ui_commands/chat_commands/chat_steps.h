#pragma once
// The chat steps that are more than one store call: truncation and the title commands.

#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/storage/db/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

struct TruncateResult {
    std::uint32_t deleted = 0;
    bool provider_session_cleared = false;
};

TruncateResult chat_truncate_at(const db::Db& db, const ChatTruncateAtArgs& args);
TruncateResult chat_truncate_after_turn(const db::Db& db, const ChatTruncateAfterTurnArgs& args);

// The applied title with the automatic project title it named, when there is one.
struct AppliedTitle {
    std::optional<std::string> title;
    std::optional<db::TitleTarget> target;
};

AppliedTitle chat_title_complete(const db::Db& db, std::string_view chat_id, std::string_view request_id,
                                 std::string_view title, bool fallback, std::optional<std::int64_t> retry_after_ms);
AppliedTitle chat_rename_generated(const db::Db& db, std::string_view chat_id, std::string_view title,
                                   std::string_view expected_title);

// "up" and "down" pass; anything else is none.
std::optional<std::string> reduce_rating(const std::optional<std::string>& rating);
// A LIKE pattern for every row id of the turn ("{turnId}:%", wildcards escaped with a backslash).
std::string turn_rows_pattern(std::string_view turn_id);

}  // namespace klavora::chat_commands
