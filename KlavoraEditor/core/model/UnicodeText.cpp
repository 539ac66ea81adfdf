#include "KlavoraEditor/core/model/UnicodeText.h"

#include "src/base/text/utf8.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace klavora::editor {

namespace {

std::optional<icu::UnicodeString> decode(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    status = U_ZERO_ERROR;
    std::vector<UChar> buffer(static_cast<std::size_t>(length) + 1);
    u_strFromUTF8(buffer.data(), length + 1, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return icu::UnicodeString(buffer.data(), length);
}

// Code points of valid UTF-8; none for invalid input.
template <class F>
bool forEachCodePoint(std::string_view text, F&& visit) {
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        if (visit(c)) return true;
    }
    return false;
}

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c) || isLineBreak(c); }

} // namespace

bool textEquals(std::string_view a, std::string_view b) {
    if (a == b) return true;
    auto ua = decode(a);
    auto ub = decode(b);
    if (!ua || !ub) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString na = nfc->normalize(*ua, status);
    icu::UnicodeString nb = nfc->normalize(*ub, status);
    return U_SUCCESS(status) && na == nb;
}

std::string canonicalForm(std::string_view text) {
    auto decoded = decode(text);
    if (!decoded) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString normalized = nfc->normalize(*decoded, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

std::string decomposedForm(std::string_view text) {
    auto decoded = decode(text);
    if (!decoded) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString normalized = nfd->normalize(*decoded, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool optionalTextEquals(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || textEquals(*a, *b);
}

std::size_t userPerceivedLength(std::string_view text) {
    auto decoded = decode(text);
    if (!decoded) return text.size();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return static_cast<std::size_t>(decoded->countChar32());
    it->setText(*decoded);
    std::size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    return count;
}

std::string userPerceivedPrefix(std::string_view text, std::size_t count) {
    auto decoded = decode(text);
    if (!decoded) return std::string(klavora::utf8::first_chars(text, count));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(klavora::utf8::first_chars(text, count));
    it->setText(*decoded);
    int32_t end = 0;
    std::size_t seen = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE && seen < count; p = it->next()) {
        end = p;
        ++seen;
    }
    std::string out;
    decoded->tempSubString(0, end).toUTF8String(out);
    return out;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, prev, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool containsControlCharacter(std::string_view text) {
    return forEachCodePoint(text, [](UChar32 c) {
        int8_t type = u_charType(c);
        return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
    });
}

bool containsLineBreak(std::string_view text) { return forEachCodePoint(text, isLineBreak); }

} // namespace klavora::editor
