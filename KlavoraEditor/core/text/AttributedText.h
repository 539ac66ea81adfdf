#pragma once
// A style and a text turned into what a text layout draws: the face, size, alignment and colours of
// each paragraph, with the secondary line (the first or last line) in its own variant of the style.
// Sizes are pixels of the canvas drawn.

#include "KlavoraEditor/core/model/TextStyle.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct TextAttributes {
    std::string family;  // the family to ask the font system for
    int cssWeight = 400;
    bool italic = false;
    double pointSize = 12;
    TextStyle::Alignment alignment = TextStyle::Alignment::center;
    std::optional<TextStyle::RGBA> foreground;  // painted only
    // Glyph outline drawn over the fill, as a share of the size (0.04 with an enabled border).
    double strokeWidthFraction = 0;
    std::optional<TextStyle::RGBA> strokeColor;  // painted only
    double spacingBefore = 0;                     // pixels above the paragraph
    bool operator==(const TextAttributes&) const = default;
};

struct AttributedParagraph {
    std::string text;
    TextAttributes attributes;
    bool operator==(const AttributedParagraph&) const = default;
};

// The face request of a style: its font name read as a family with the bold and italic of the style,
// when the family has such a face; otherwise the face the name gives.
TextAttributes textAttributes(const TextStyle& style, bool painted, double pointSize);
// The text split into paragraphs at line feeds, the secondary line restyled.
std::vector<AttributedParagraph> makeAttributedText(std::string_view text, bool painted, double pointSize,
                                                    const TextStyle& style);
std::optional<TextStyle> secondaryLineVariant(const TextStyle& style);

struct Utf16Range {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const Utf16Range&) const = default;
};
// The first line (up to the first line feed) or the last (after the last one); none without a line feed.
std::optional<Utf16Range> secondaryLineRange(std::string_view text, TextStyle::SecondaryLineStyle::Target target);

} // namespace klavora::editor
