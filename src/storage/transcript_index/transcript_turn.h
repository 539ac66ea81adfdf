#pragma once
// One transcript turn of a chat as the turn loader folds it from the chat's message rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::transcript_index {

struct TranscriptTurn {
    std::string key;
    std::optional<std::int64_t> started_at;
    std::string created_at;                 // SQLite datetime('now') form, date first
    std::vector<std::string> assistant;     // text pieces in row order
    std::vector<std::string> tools;         // tool call summaries
    std::optional<std::string> origin;
    std::optional<std::string> user;
    std::optional<std::string> outcome;     // "cancelled" or "failed"
    bool interrupted = true;
};

}  // namespace klavora::transcript_index
