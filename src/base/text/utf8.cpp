#include "src/base/text/utf8.h"

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace klavora::utf8 {
namespace {

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

locale_t utf8_locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

char32_t lower_simple(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    locale_t loc = utf8_locale();
    if (!loc) return cp;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

bool is_letter(char32_t cp) {
    if (cp < 0x80) return (cp | 0x20) >= 'a' && (cp | 0x20) <= 'z';
    locale_t loc = utf8_locale();
    return loc && iswalpha_l(static_cast<wint_t>(cp), loc);
}

}  // namespace

std::size_t ascii_prefix(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

void lower_ascii(const char* in, char* out, std::size_t n) {
    std::size_t i = 0;
    // Eight bytes at a time: set bit 0x20 of every byte in 'A'..'Z' (all bytes are below 0x80).
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        std::uint64_t ge_a = w + 0x3f3f3f3f3f3f3f3full;  // high bit set where byte >= 'A'
        std::uint64_t gt_z = w + 0x2525252525252525ull;  // high bit set where byte > 'Z'
        w |= ((ge_a & ~gt_z) & 0x8080808080808080ull) >> 2;
        std::memcpy(out + i, &w, 8);
    }
    for (; i < n; ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        out[i] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26u ? 32 : 0));
    }
}

std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    auto c0 = static_cast<unsigned char>(s[i]);
    if (c0 < 0x80) {
        cp = c0;
        return 1;
    }
    std::size_t need;
    char32_t v;
    char32_t min;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 1, v = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2, v = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3, v = c0 & 0x07, min = 0x10000;
    } else {
        cp = kReplacement;
        return 1;
    }
    std::size_t k = 1;
    while (k <= need) {
        if (i + k >= s.size()) break;
        auto c = static_cast<unsigned char>(s[i + k]);
        if (!is_cont(c)) break;
        // Overlong forms, surrogates and values past U+10FFFF fail at the second byte.
        if (k == 1 && ((c0 == 0xE0 && c < 0xA0) || (c0 == 0xED && c > 0x9F) || (c0 == 0xF0 && c < 0x90) ||
                       (c0 == 0xF4 && c > 0x8F)))
            break;
        v = (v << 6) | (c & 0x3F);
        ++k;
    }
    if (k <= need || v < min) {
        cp = kReplacement;
        return k;
    }
    cp = v;
    return need + 1;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    char32_t cp;
    for (std::size_t i = 0; i < s.size(); ++n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        i += decode(s, i, cp);
    }
    return n;
}

std::size_t prefix_bytes(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    char32_t cp;
    for (std::size_t k = 0; k < n && i < s.size(); ++k) i += decode(s, i, cp);
    return i;
}

std::string_view first_chars(std::string_view s, std::size_t n) { return s.substr(0, prefix_bytes(s, n)); }

std::string_view last_chars(std::string_view s, std::size_t n) {
    std::size_t total = count_chars(s);
    if (n >= total) return s;
    return s.substr(prefix_bytes(s, total - n));
}

bool is_boundary(std::string_view s, std::size_t i) {
    return i == 0 || i >= s.size() || !is_cont(static_cast<unsigned char>(s[i]));
}

std::size_t floor_boundary(std::string_view s, std::size_t i) {
    if (i >= s.size()) return s.size();
    // A continuation byte belongs to a character that starts at most three bytes earlier.
    for (std::size_t back = 0; back < 4 && i >= back; ++back) {
        if (!is_cont(static_cast<unsigned char>(s[i - back]))) return i - back;
    }
    return i;
}

bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::size_t start = 0;
    char32_t cp;
    while (start < s.size()) {
        std::size_t len = decode(s, start, cp);
        if (!is_white_space(cp)) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        std::size_t b = floor_boundary(s, end - 1);
        decode(s, b, cp);
        if (!is_white_space(cp)) break;
        end = b;
    }
    return s.substr(start, end - start);
}

std::string collapse_spaces(std::string_view s) {
    std::string out;
    bool pending_space = false;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = decode(s, i, cp);
        if (is_white_space(cp)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(s.substr(i, len));
        }
        i += len;
    }
    return out;
}

void append_lower(std::string& out, char32_t cp) {
    if (cp == 0x130) {  // capital I with dot above lowers to i and a combining dot
        out += "i\xCC\x87";
        return;
    }
    append(out, lower_simple(cp));
}

std::string lower(std::string_view s) {
    std::string out(s.size(), '\0');
    // The ASCII prefix is mapped in bulk; anything after it takes the general path.
    std::size_t i = ascii_prefix(s);
    lower_ascii(s.data(), out.data(), i);
    if (i == s.size()) return out;
    out.resize(i);
    char32_t cp;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        std::size_t len = decode(s, i, cp);
        if (cp == 0x3A3) {
            // Capital sigma ends a word as the final form.
            bool after_letter = false;
            if (i > 0) {
                char32_t prev;
                decode(s, floor_boundary(s, i - 1), prev);
                after_letter = is_letter(prev);
            }
            bool before_letter = false;
            if (i + len < s.size()) {
                char32_t next;
                decode(s, i + len, next);
                before_letter = is_letter(next);
            }
            append(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
        } else if (cp == kReplacement && len == 1) {
            out.append(s.substr(i, 1));  // keep stray bytes as they are
        } else {
            append_lower(out, cp);
        }
        i += len;
    }
    return out;
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = decode(bytes, i, cp);
        if (cp == kReplacement && !(len == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) {
            append(out, kReplacement);
        } else {
            out.append(bytes.substr(i, len));
        }
        i += len;
    }
    return out;
}

bool valid(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {  // plain ASCII runs eight bytes at a time
            i += ascii_prefix(bytes.substr(i));
            continue;
        }
        std::size_t len = decode(bytes, i, cp);
        if (cp == kReplacement && !(len == 3 && bytes.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i += len;
    }
    return true;
}

}  // namespace klavora::utf8
