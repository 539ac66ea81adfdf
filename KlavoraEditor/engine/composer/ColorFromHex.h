#pragma once
// Colour texts of solid-colour clips: "#RGB", "#RRGGBB" or "#RRGGBBAA".

#include <optional>
#include <string_view>

namespace klavora::editor {

struct HexColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

// Trims white space, drops one leading "#", accepts 3, 6 or 8 hexadecimal digits; none otherwise.
std::optional<HexColor> colorFromHex(std::string_view text);

}  // namespace klavora::editor
