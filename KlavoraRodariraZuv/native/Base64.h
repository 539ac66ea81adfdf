#pragma once
// Standard Base64 without line breaks; decoding refuses every other character.

#include <optional>
#include <string>
#include <string_view>

namespace rodarira {

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace rodarira
