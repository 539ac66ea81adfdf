#pragma once
// Text positions counted in UTF-16 code units, as the model stores them, and their UTF-8 byte
// offsets, as Pango counts them. Invalid UTF-8 is read with U+FFFD in place of each bad sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace klavora::editor {

std::u16string toUtf16(std::string_view text);
std::string toUtf8(std::u16string_view text);
// The UTF-8 byte offset of a UTF-16 position of the same text (clamped to its end).
std::size_t utf8OffsetOfUtf16(std::string_view text, std::size_t utf16Position);
// Whether the text's first strong character reads right to left (Arabic, Hebrew ...).
bool readsRightToLeft(std::string_view text);
// The first `units` UTF-16 code units of the text, never splitting a surrogate pair.
std::string utf16Prefix(std::string_view text, std::size_t units);

} // namespace klavora::editor
