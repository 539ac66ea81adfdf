#pragma once
// Small text rules shared by the turn commands and the workspace bridge.

#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_turns {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_unicode_space(char32_t c);

// `text` without any Unicode white space character (UTF-8).
std::string strip_unicode_space(std::string_view text);

// `text` without leading and trailing Unicode white space (UTF-8).
std::string_view trim_unicode(std::string_view text);

// The trimmed text, or none when absent or empty after trimming.
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);

// Unicode scalar values in `text` (UTF-8, assumed valid).
std::size_t char_count(std::string_view text);

}  // namespace klavora::agent_turns
