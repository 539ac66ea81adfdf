#include "src/base/text/text.h"

#include <fmt/format.h>

namespace klavora::text {

bool is_ascii_space(char c) { return kAsciiSpace.find(c) != std::string_view::npos; }

std::string_view trim_ascii(std::string_view s) {
    const auto first = s.find_first_not_of(kAsciiSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kAsciiSpace) - first + 1);
}

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (u < 0x20 || u == 0x7F) out += fmt::format("\\u{{{:x}}}", u);
            else out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace klavora::text
