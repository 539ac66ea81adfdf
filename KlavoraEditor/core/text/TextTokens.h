#pragma once
// The editor's one word splitter: words cut at white space, with the line breaks that stood between
// them kept apart so that word-by-word layouts still honour the breaks the user typed. Positions are
// UTF-16 code units of the text.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor::TextTokens {

struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    std::int64_t end() const { return location + length; }
    bool operator==(const Range&) const = default;
};

struct Token {
    Range range;
    std::string text;  // as it stands in the text, punctuation kept
    bool operator==(const Token&) const = default;
};

struct LineBreaks {
    std::map<std::size_t, int> before;  // token index (1...) -> breaks since the previous token
    int leading = 0;
    int trailing = 0;
    bool operator==(const LineBreaks&) const = default;
};

std::vector<Token> wordsOfText(std::string_view text);
LineBreaks lineBreaks(std::string_view text, const std::vector<Token>& tokens);
// Line breaks (CR LF counting once) from `start` up to `end`, UTF-16 positions of `text`.
int lineBreakCount(std::int64_t start, std::int64_t end, std::u16string_view text);

} // namespace klavora::editor::TextTokens
