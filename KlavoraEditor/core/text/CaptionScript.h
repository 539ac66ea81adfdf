#pragma once
// Where the heard words of a caption stand among the words of a longer text.

#include "KlavoraEditor/core/model/WordCue.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::CaptionScript {

struct Run {
    std::size_t start = 0;  // first token of the run
    std::size_t end = 0;    // one past its last token
    bool operator==(const Run&) const = default;
};

// The run of consecutive tokens whose word keys equal the heard words' keys in order, tried only when
// fewer words were heard than the text holds. Of several runs the last when the clip is trimmed at its
// head only, else the first; very long texts try only the two ends.
std::optional<Run> locateHeardWords(const std::vector<std::string>& tokens, const std::vector<WordCue>& heard,
                                    bool trimmedAtHeadOnly);

} // namespace klavora::editor::CaptionScript
