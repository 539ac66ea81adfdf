#pragma once
// How the words of a title or caption are drawn. Lengths are canvas points (1/1080 of the height of
// the frame drawn); colours are sRGB with components 0...1. Reading checks every range and fills
// missing keys with their defaults; a style built in memory is not checked again.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct TextStyle {
    struct RGBA {
        double r = 0;
        double g = 0;
        double b = 0;
        double a = 1;
        bool operator==(const RGBA&) const = default;
    };
    enum class Alignment { left, center, right };
    struct Shadow {
        bool enabled = true;
        RGBA color{0, 0, 0, 0.6};
        double offsetX = 0;
        double offsetY = -2;
        double blur = 6;
        bool operator==(const Shadow&) const = default;
    };
    struct Fill {
        bool enabled = false;
        RGBA color{0, 0, 0, 1};
        bool operator==(const Fill&) const = default;
    };
    struct Insets {
        double top = 0;
        double right = 0;
        double bottom = 0;
        double left = 0;
        bool operator==(const Insets&) const = default;
    };
    struct Box {
        Insets padding;
        double cornerRadius = 0;
        double borderWidth = 0;
        RGBA borderColor{0, 0, 0, 1};
        bool operator==(const Box&) const = default;
    };
    enum class TextCase { none, upper, lower, capitalize };
    enum class VerticalAnchor { top, center, bottom };
    struct SecondaryLineStyle {
        enum class Target { first, last };
        Target target = Target::last;
        double relativeSize = 1;
        std::optional<bool> isBold;
        std::optional<bool> isItalic;
        std::optional<RGBA> color;
        double spacingBeforeEm = 0;
        bool operator==(const SecondaryLineStyle&) const = default;
    };

    std::string fontName = "Helvetica-Bold";
    double fontSize = 96;
    double fontScale = 1;
    bool isBold = true;
    bool isItalic = false;
    RGBA color{1, 1, 1, 1};
    Alignment alignment = Alignment::center;
    Shadow shadow;
    Fill background{false, {0, 0, 0, 0.6}};
    Fill border{false, {0, 0, 0, 1}};
    std::optional<SecondaryLineStyle> secondaryLineStyle;
    std::optional<std::int64_t> fontWeight;
    std::optional<double> letterSpacing;
    std::optional<double> lineHeight;
    std::optional<TextCase> textCase;
    std::optional<double> borderWidth;
    std::optional<std::vector<Shadow>> shadows;
    std::optional<Box> box;
    std::optional<VerticalAnchor> verticalAnchor;
    std::optional<std::string> captionStyleId;
    std::optional<std::vector<RGBA>> fillGradient;
    std::optional<std::vector<std::string>> emphasisWords;
    std::optional<RGBA> emphasisColor;
    std::optional<double> wrapWidth;
    std::optional<bool> outlineOutside;

    bool operator==(const TextStyle&) const = default;
    // Over every field in declaration order; equal styles hash equally (-0 as 0).
    std::uint64_t hash() const;
};

// Whether the style needs the renderer that knows the extended styling: false with a secondary line;
// otherwise true when any extended field is present (presence counts, not the value).
bool textStyleHasDecorations(const TextStyle& style);

// "#RGB", "RRGGBB" or "RRGGBBAA" (one leading "#", white space around ignored); none otherwise.
std::optional<TextStyle::RGBA> rgbaFromHex(std::string_view text);

std::string_view textCaseString(TextStyle::TextCase textCase);
std::string_view verticalAnchorString(TextStyle::VerticalAnchor anchor);

void to_json(nlohmann::json& out, const TextStyle::RGBA& color);
void from_json(const nlohmann::json& in, TextStyle::RGBA& color);
void to_json(nlohmann::json& out, const TextStyle::Insets& insets);
void from_json(const nlohmann::json& in, TextStyle::Insets& insets);
void to_json(nlohmann::json& out, const TextStyle& style);
void from_json(const nlohmann::json& in, TextStyle& style);

} // namespace klavora::editor
