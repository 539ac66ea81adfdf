#pragma once
// Pages of transcript turns for agents that read a chat back: a window of turn indexes, turns
// rendered under a character budget, and the answer shrunk until its compact JSON fits.

#include "src/storage/transcript_index/transcript_turn.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::transcript_index::turn_pages {

using Cursor = std::optional<std::uint64_t>;

struct Clipped {
    std::string text;
    bool clipped = false;
};

struct Window {
    std::size_t start = 0;
    std::size_t end = 0;
};

struct Page {
    std::vector<nlohmann::ordered_json> turns;  // oldest first
    Cursor cursor;
    bool truncated = false;
};

// Keeps head and tail around " […] " when `max` is at least 16 and the text is longer.
Clipped clip_head_tail(std::string_view text, std::size_t max);
// Byte length of the compact JSON of a value (0 when it cannot be written).
std::size_t compact_size(const nlohmann::ordered_json& value);

// The turn indexes a page shows.
Window page_window(std::size_t total, std::size_t limit, Cursor cursor, bool backward);

// Renders one turn; lowers `budget` by the characters it used. Returns the object and its truncated flag.
std::pair<nlohmann::ordered_json, bool> turn_json(std::uint64_t index, const TranscriptTurn& turn,
                                                  std::size_t& budget);
// `turns` are the loaded turns of indexes start, start+1 ...
Page render_page(const std::vector<TranscriptTurn>& turns, std::size_t start, std::size_t total, bool backward,
                 std::size_t budget);
Page fit_serialized(Page page, std::size_t total, bool backward, std::size_t byte_budget);

// Puts the page into the answer's "turns", "nextCursor" and "truncated" members (which must exist,
// in the answer's own order) and shrinks it, then the "title" and "workspaceName", until its
// compact JSON is at most `max_chars` bytes.
void fit_answer(nlohmann::ordered_json& answer, Page page, std::size_t total, bool backward, std::size_t max_chars);

}  // namespace klavora::transcript_index::turn_pages
