#pragma once
// Small text rules shared by the turn commands, the workspace bridge and the file commands.

#include <optional>
#include <string>
#include <string_view>

namespace klavora::agent_turns {

// `text` without any Unicode white space character (UTF-8).
std::string strip_unicode_space(std::string_view text);

// The text without Unicode white space at both ends, or none when absent or empty after trimming.
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& text);

}  // namespace klavora::agent_turns
