#pragma once
// Text at the boundaries: UTF-8 inside, UTF-16 where positions are exchanged, and user-perceived
// characters (grapheme clusters) where limits count characters.

#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop {

std::u16string to_utf16(std::string_view utf8);   // invalid sequences become U+FFFD
std::string to_utf8(std::u16string_view utf16);
// The text split into user-perceived characters, in order.
std::vector<std::string> graphemes(std::string_view utf8);
std::size_t grapheme_count(std::string_view utf8);
// The first `count` user-perceived characters.
std::string grapheme_prefix(std::string_view utf8, std::size_t count);
// Locale-aware case-insensitive containment ("Notes" contains "note").
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);
bool equals_ignoring_case(std::string_view a, std::string_view b);
std::string lowercased(std::string_view utf8);
// Locale-aware containment as the user's locale compares text (case-sensitive).
bool contains_localized(std::string_view haystack, std::string_view needle);

}  // namespace platform::desktop
