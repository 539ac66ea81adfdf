#pragma once
// SubRip and WebVTT documents from timed cues: each cue's text is tidied the same way for both
// (line breaks unified, control characters and blank lines out, no "-->" left inside), empty cues
// are left out, and WebVTT can carry each word's start as an inner timestamp. Pure functions.

#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct CaptionFileCue {
    int64_t startMilliseconds = 0;
    int64_t endMilliseconds = 0;
    std::string text;
    std::optional<std::vector<int64_t>> wordStartMilliseconds;
    bool operator==(const CaptionFileCue&) const = default;
};

namespace CaptionFileText {

// Control characters (line feeds aside) and byte-order marks out, tabs to spaces, every line
// trimmed, blank lines dropped.
std::string normalizeCueText(std::string_view text);
// Every run of hyphens right before ">" becomes one hyphen, so the text never holds "-->".
std::string neutralizeCueArrows(std::string_view text);
// CR LF, CR, U+2028 and U+2029 to line feeds, then normalised and neutralised: the text a file holds.
std::string preparedCueText(std::string_view text);

// "HH:MM:SS<separator>mmm", negative times as zero, more hour digits from 100 hours on.
std::string captionTimestamp(int64_t milliseconds, char separator);
std::string escapeWebVTTText(std::string_view text);
// The escaped text with "<timestamp>" before every word but the first, when the word starts fit the
// words (one per word, at least two words, rising strictly inside the cue); else the escaped text.
std::string webVTTTextWithWordTimes(const std::string& text, int64_t start, int64_t end,
                                    const std::optional<std::vector<int64_t>>& wordStarts);

// The document as UTF-8 without a byte-order mark; word timings matter only for WebVTT.
std::string writeCaptionFile(const std::vector<CaptionFileCue>& cues, CaptionFileFormat format, bool includeWordTimings);

}  // namespace CaptionFileText

}  // namespace klavora::editor
