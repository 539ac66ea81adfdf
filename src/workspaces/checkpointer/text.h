#pragma once
// Byte-string helpers shared by the checkpoint code: git prints paths as raw bytes.

#include <string>
#include <string_view>

namespace klavora::checkpointer {

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes);
bool valid_utf8(std::string_view bytes);
// White space (ASCII and Unicode's common ones in ASCII range) removed at both ends.
std::string_view trim(std::string_view text);
// The text in double quotes with backslash escapes, as a debug print shows it.
std::string debug_quoted(std::string_view text);

}  // namespace klavora::checkpointer
