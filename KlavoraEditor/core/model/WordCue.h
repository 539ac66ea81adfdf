#pragma once
// One timed word of a text clip; frames count from the clip's first frame.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct WordCue {
    std::string text;
    int64_t startFrame = 0;
    int64_t endFrame = 0;

    bool operator==(const WordCue& other) const;
};

// Shifts every cue by -offset and cuts it to 0...length; cues left empty are dropped. A length of 0
// or less returns the list unchanged; nothing left (or an empty list) gives none.
std::optional<std::vector<WordCue>> limitWordCues(const std::optional<std::vector<WordCue>>& cues, int64_t offset,
                                                  int64_t length);

void to_json(nlohmann::json& out, const WordCue& cue);
void from_json(const nlohmann::json& in, WordCue& cue);

} // namespace klavora::editor
