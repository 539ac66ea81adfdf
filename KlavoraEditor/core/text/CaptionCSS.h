#pragma once
// The CSS dialect text looks are written in, as far as text shadows need it: lengths (px or em),
// colours (hex, rgb()/rgba(), eleven names) and text-shadow lists. Readers give none rather than
// guess; only the strict shadow reader throws, and its callers word their own messages.

#include "KlavoraEditor/core/model/TextStyle.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor::CaptionCSS {

enum class LengthUnit { px, em };
struct Length {
    double value = 0;
    LengthUnit unit = LengthUnit::px;
};

struct ParsedShadow {
    double offsetX = 0;
    double offsetY = 0;
    double blur = 0;
    TextStyle::RGBA tint{0, 0, 0, 1};
    bool operator==(const ParsedShadow&) const = default;
};

enum class TextShadowProblem { unreadable, tooMany, outOfRange };

inline constexpr std::size_t kMaximumShadowLayers = 32;
inline constexpr double kShadowLimit = 16384;

std::optional<Length> parseLength(std::string_view text);
std::optional<TextStyle::RGBA> parseColor(std::string_view text);
// Hex digits without the "#": three, four, six or eight.
std::optional<TextStyle::RGBA> parseHexColor(std::string_view digits);
std::optional<TextStyle::RGBA> parseRGBFunction(std::string_view text);
std::optional<double> parseChannel(std::string_view text);
std::optional<double> parseAlpha(std::string_view text);
// Pieces split at `separator` outside parentheses, trimmed of spaces and tabs; with a space as the
// separator empty pieces are dropped.
std::vector<std::string> splitTopLevel(std::string_view text, char separator);
std::optional<ParsedShadow> parseShadowLayer(std::string_view text);
// "none" gives no layers; any unreadable layer makes the whole list unreadable.
std::optional<std::vector<ParsedShadow>> parseTextShadow(std::string_view text);
// The layers as enabled shadows, unscaled; throws TextShadowProblem.
std::vector<TextStyle::Shadow> textShadows(std::string_view text);

} // namespace klavora::editor::CaptionCSS
