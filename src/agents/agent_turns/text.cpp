#include "src/agents/agent_turns/text.h"

#include <cstdint>

namespace klavora::agent_turns {
namespace {

// Decodes the scalar starting at `i`; returns its length (1 for a stray byte).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    if (i + len > s.size()) len = 1;
    if (len == 1) {
        out = b;
        return 1;
    }
    char32_t c = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out = c;
    return len;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_white(char32_t c) { return is_unicode_space(c); }

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string strip_unicode_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        auto len = decode_at(text, i, c);
        if (!is_unicode_space(c)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        auto len = decode_at(text, begin, c);
        if (!is_white(c)) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        char32_t c = 0;
        decode_at(text, start, c);
        if (!is_white(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto trimmed = trim_unicode(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

}  // namespace klavora::agent_turns
