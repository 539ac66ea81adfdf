#pragma once
// Byte-level text helpers: ASCII white-space trimming, hex and quoting texts inside messages.
// The UTF-8 helpers (validation, repair, Unicode trimming) are in utf8.h.

#include <string>
#include <string_view>

namespace klavora::text {

// ASCII white space: space, tab, line feed, carriage return, form feed, vertical tab.
inline constexpr std::string_view kAsciiSpace = " \t\n\r\f\v";
bool is_ascii_space(char c);
std::string_view trim_ascii(std::string_view s);

// Lower-case hex of every byte.
std::string hex(std::string_view bytes);

// The text in double quotes with quotes, backslashes and control characters escaped, for error
// messages and logs ("a\"b\n" for a"b and a line end; other control characters as \u{1f}).
std::string quoted(std::string_view text);

}  // namespace klavora::text
