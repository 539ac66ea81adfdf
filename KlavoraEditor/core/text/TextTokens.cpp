#include "KlavoraEditor/core/text/TextTokens.h"

#include "KlavoraEditor/core/text/Utf16Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>

namespace klavora::editor::TextTokens {

namespace {

bool isWhiteSpace(char16_t unit) {
    if (U16_IS_SURROGATE(unit)) return false;
    if ((unit >= 0x09 && unit <= 0x0D) || unit == 0x85) return true;
    return (U_GET_GC_MASK(unit) & U_GC_Z_MASK) != 0;
}

bool startsLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

std::vector<Token> wordsOfText(std::string_view text) {
    const std::u16string units = toUtf16(text);
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < units.size() && isWhiteSpace(units[i])) ++i;
        if (i >= units.size()) break;
        std::size_t j = i;
        while (j < units.size() && !isWhiteSpace(units[j])) ++j;
        tokens.push_back({{static_cast<std::int64_t>(i), static_cast<std::int64_t>(j - i)},
                          toUtf8(std::u16string_view(units).substr(i, j - i))});
        i = j;
    }
    return tokens;
}

int lineBreakCount(std::int64_t start, std::int64_t end, std::u16string_view text) {
    start = std::clamp<std::int64_t>(start, 0, static_cast<std::int64_t>(text.size()));
    end = std::clamp<std::int64_t>(end, start, static_cast<std::int64_t>(text.size()));
    if (end == start) return 0;
    const icu::UnicodeString stretch(text.data() + start, static_cast<int32_t>(end - start));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return 0;
    characters->setText(stretch);
    int count = 0;
    for (int32_t at = characters->first(); at != icu::BreakIterator::DONE && at < stretch.length();
         at = characters->next())
        if (startsLineBreak(stretch.char32At(at))) ++count;
    return count;
}

LineBreaks lineBreaks(std::string_view text, const std::vector<Token>& tokens) {
    LineBreaks breaks;
    if (tokens.empty()) return breaks;
    const std::u16string units = toUtf16(text);
    breaks.leading = lineBreakCount(0, tokens.front().range.location, units);
    breaks.trailing = lineBreakCount(tokens.back().range.end(), static_cast<std::int64_t>(units.size()), units);
    for (std::size_t k = 1; k < tokens.size(); ++k)
        if (int n = lineBreakCount(tokens[k - 1].range.end(), tokens[k].range.location, units); n > 0)
            breaks.before[k] = n;
    return breaks;
}

} // namespace klavora::editor::TextTokens
