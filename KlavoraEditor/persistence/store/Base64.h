#pragma once
// Standard Base64 with padding, as byte buffers are stored in revision records.

#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

class Base64 {
public:
    static std::string encode(std::string_view bytes);
    // None for characters outside the alphabet, wrong padding or a length not a multiple of 4.
    static std::optional<std::string> decode(std::string_view text);
};

}  // namespace klavora::editor
