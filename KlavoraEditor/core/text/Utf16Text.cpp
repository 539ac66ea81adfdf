#include "KlavoraEditor/core/text/Utf16Text.h"

#include <unicode/ubidi.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace klavora::editor {

std::u16string toUtf16(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

std::size_t utf8OffsetOfUtf16(std::string_view text, std::size_t utf16Position) {
    const std::u16string wide = toUtf16(text);
    std::size_t end = std::min(utf16Position, wide.size());
    if (end > 0 && end < wide.size() && U16_IS_LEAD(wide[end - 1]) && U16_IS_TRAIL(wide[end])) --end;
    return toUtf8(std::u16string_view(wide).substr(0, end)).size();
}

bool readsRightToLeft(std::string_view text) {
    const std::u16string units = toUtf16(text);
    return ubidi_getBaseDirection(units.data(), static_cast<int32_t>(units.size())) == UBIDI_RTL;
}

std::string utf16Prefix(std::string_view text, std::size_t units) {
    const std::u16string wide = toUtf16(text);
    std::size_t end = std::min(units, wide.size());
    if (end > 0 && end < wide.size() && U16_IS_LEAD(wide[end - 1]) && U16_IS_TRAIL(wide[end])) --end;
    return toUtf8(std::u16string_view(wide).substr(0, end));
}

} // namespace klavora::editor
