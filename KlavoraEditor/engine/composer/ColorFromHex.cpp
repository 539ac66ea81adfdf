#include "KlavoraEditor/engine/composer/ColorFromHex.h"

#include "KlavoraEditor/core/model/TextStyle.h"

namespace klavora::editor {

std::optional<HexColor> colorFromHex(std::string_view text) {
    const auto color = rgbaFromHex(text);
    if (!color) return std::nullopt;
    return HexColor{color->r, color->g, color->b, color->a};
}

}  // namespace klavora::editor
