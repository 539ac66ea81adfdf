#pragma once
// Argument records of the review-comment commands.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::review_commands {

struct ReviewCommentAddArgs {
    std::string id;
    std::string workspace_id;
    std::optional<std::string> chat_session_id;
    std::string file_path;
    std::string rel_path;
    std::int64_t line = 0;
    std::optional<std::int64_t> end_line;
    std::string side;
    std::string body;
};

struct ReviewCommentUpdateArgs {
    std::string id;
    std::string body;
};

}  // namespace klavora::review_commands

KLAVORA_DECODE_RECORD(klavora::review_commands::ReviewCommentAddArgs);
KLAVORA_DECODE_RECORD(klavora::review_commands::ReviewCommentUpdateArgs);
