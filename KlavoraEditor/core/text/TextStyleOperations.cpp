#include "KlavoraEditor/core/text/TextStyleOperations.h"

#include "KlavoraEditor/core/model/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace klavora::editor {

namespace {

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }

} // namespace

std::optional<TextStyle::Insets> insetsFromCSS(const std::vector<double>& v) {
    switch (v.size()) {
    case 1: return TextStyle::Insets{v[0], v[0], v[0], v[0]};
    case 2: return TextStyle::Insets{v[0], v[1], v[0], v[1]};
    case 3: return TextStyle::Insets{v[0], v[1], v[2], v[1]};
    case 4: return TextStyle::Insets{v[0], v[1], v[2], v[3]};
    default: return std::nullopt;
    }
}

std::string upperCased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return utf8(s.toUpper(icu::Locale::getRoot()));
}

std::string lowerCased(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return utf8(s.toLower(icu::Locale::getRoot()));
}

std::string capitalizedWords(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return std::string(text);
    characters->setText(s);
    std::string out;
    bool atWordStart = true;
    for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        icu::UnicodeString character(s, start, end - start);
        const UChar32 first = character.char32At(0);
        if (atWordStart && isLetter(first)) {
            out += utf8(character.toUpper(icu::Locale::getRoot()));
            atWordStart = false;
            continue;
        }
        out += utf8(character);
        if (isLetter(first) || isNumber(first) || first == 0x27 || first == 0x2019) {
            atWordStart = false;
        } else {
            atWordStart = true;
        }
    }
    return out;
}

std::string applyTextCase(std::string_view text, std::optional<TextStyle::TextCase> textCase) {
    switch (textCase.value_or(TextStyle::TextCase::none)) {
    case TextStyle::TextCase::none: return std::string(text);
    case TextStyle::TextCase::upper: return upperCased(text);
    case TextStyle::TextCase::lower: return lowerCased(text);
    case TextStyle::TextCase::capitalize: return capitalizedWords(text);
    }
    return std::string(text);
}

std::string keepAlphanumerics(std::string_view text) {
    const icu::UnicodeString s =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString kept;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (isAlphanumeric(c)) kept.append(c);
    }
    return utf8(kept);
}

std::string wordKey(std::string_view word) { return canonicalForm(keepAlphanumerics(lowerCased(word))); }

std::set<std::string> emphasisKeys(const TextStyle& style) {
    std::set<std::string> keys;
    if (!style.emphasisWords) return keys;
    for (const std::string& word : *style.emphasisWords)
        if (std::string key = wordKey(word); !key.empty()) keys.insert(std::move(key));
    return keys;
}

bool isEmphasisWord(const TextStyle& style, std::string_view word) {
    if (!style.emphasisWords || style.emphasisWords->empty()) return false;
    const std::string key = wordKey(word);
    if (key.empty()) return false;
    for (const std::string& entry : *style.emphasisWords)
        if (wordKey(entry) == key) return true;
    return false;
}

void setEmphasisWords(TextStyle& style, const std::optional<std::vector<std::string>>& words) {
    if (!words) {
        style.emphasisWords.reset();
        return;
    }
    std::vector<std::string> kept(words->begin(), words->begin() + std::min(words->size(), kMaximumEmphasisWords));
    if (!kept.empty() && !style.emphasisColor) style.emphasisColor = kDefaultEmphasisColor;
    style.emphasisWords = std::move(kept);
}

} // namespace klavora::editor
