#include "KlavoraEditor/core/text/AttributedText.h"

#include "KlavoraEditor/core/text/Utf16Text.h"
#include "platform/graphics/fonts.h"

#include <algorithm>

namespace klavora::editor {

namespace pg = platform::graphics;

namespace {

bool hasFace(const std::vector<pg::FontFace>& faces, bool bold, bool italic) {
    return std::any_of(faces.begin(), faces.end(),
                       [&](const pg::FontFace& f) { return (f.css_weight >= 700) == bold && f.italic == italic; });
}

std::vector<std::string> paragraphsOf(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = text.find('\n', start);
        out.emplace_back(text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start));
        if (feed == std::string_view::npos) break;
        start = feed + 1;
    }
    return out;
}

} // namespace

TextAttributes textAttributes(const TextStyle& style, bool painted, double pointSize) {
    TextAttributes a;
    const pg::ResolvedFontName name = pg::resolve_font_name(style.fontName);
    a.family = name.family;
    a.cssWeight = name.css_weight;
    a.italic = name.italic;
    // The family that will draw: the one named, or the font system's substitute for it.
    std::vector<pg::FontFace> faces = pg::family_faces(name.family);
    if (faces.empty())
        if (auto substitute = pg::matched_face(name.family, name.css_weight, name.italic))
            faces = pg::family_faces(substitute->family);
    if (hasFace(faces, style.isBold, style.isItalic)) {
        if (style.isBold != (name.css_weight >= 700)) a.cssWeight = style.isBold ? 700 : 400;
        a.italic = style.isItalic;
    }
    a.pointSize = pointSize;
    a.alignment = style.alignment;
    if (painted) a.foreground = style.color;
    if (style.border.enabled) {
        a.strokeWidthFraction = 0.04;
        if (painted) a.strokeColor = style.border.color;
    }
    return a;
}

std::optional<TextStyle> secondaryLineVariant(const TextStyle& style) {
    if (!style.secondaryLineStyle) return std::nullopt;
    const auto& line = *style.secondaryLineStyle;
    TextStyle variant = style;
    variant.isBold = line.isBold.value_or(style.isBold);
    variant.isItalic = line.isItalic.value_or(style.isItalic);
    variant.color = line.color.value_or(style.color);
    variant.secondaryLineStyle.reset();
    return variant;
}

std::optional<Utf16Range> secondaryLineRange(std::string_view text, TextStyle::SecondaryLineStyle::Target target) {
    const std::u16string units = toUtf16(text);
    if (target == TextStyle::SecondaryLineStyle::Target::first) {
        const auto feed = units.find(u'\n');
        if (feed == std::u16string::npos) return std::nullopt;
        return Utf16Range{0, feed};
    }
    const auto feed = units.rfind(u'\n');
    if (feed == std::u16string::npos) return std::nullopt;
    return Utf16Range{feed + 1, units.size() - feed - 1};
}

std::vector<AttributedParagraph> makeAttributedText(std::string_view text, bool painted, double pointSize,
                                                    const TextStyle& style) {
    const TextAttributes main = textAttributes(style, painted, pointSize);
    std::vector<AttributedParagraph> paragraphs;
    for (std::string& paragraph : paragraphsOf(text)) paragraphs.push_back({std::move(paragraph), main});
    const auto variant = secondaryLineVariant(style);
    if (!variant) return paragraphs;
    const auto& line = *style.secondaryLineStyle;
    const auto range = secondaryLineRange(text, line.target);
    if (!range || range->length < 1) return paragraphs;
    const double size = std::max(pointSize * std::max(line.relativeSize, 0.1), 1.0);
    TextAttributes secondary = textAttributes(*variant, painted, size);
    secondary.spacingBefore = std::max(pointSize * line.spacingBeforeEm, 0.0);
    AttributedParagraph& restyled =
        line.target == TextStyle::SecondaryLineStyle::Target::first ? paragraphs.front() : paragraphs.back();
    restyled.attributes = secondary;
    return paragraphs;
}

} // namespace klavora::editor
