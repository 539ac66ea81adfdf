#include "KlavoraEditor/engine/titles/CaptionInlineLayout.h"

#include "KlavoraEditor/core/text/AttributedText.h"
#include "KlavoraEditor/core/text/CSSFaceCache.h"
#include "KlavoraEditor/core/text/Utf16Text.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::titles {

namespace {

struct Face {
    CSSFaceCache::Choice choice;
    std::optional<TextAttributes> attributes;
    bool syntheticBold = false;
    bool syntheticItalic = false;

    FontDescription at(double size) const {
        if (attributes) {
            TextAttributes sized = *attributes;
            sized.pointSize = size;
            return fontDescription(sized);
        }
        return fontDescription(choice, size);
    }
};

Face faceOf(const TextStyle& style) {
    Face face;
    if (style.fontWeight) {
        face.choice = CSSFaceCache::choice(style.fontName, static_cast<int>(*style.fontWeight), style.isItalic);
        face.syntheticBold = face.choice.syntheticBold;
        face.syntheticItalic = face.choice.syntheticItalic;
    } else {
        face.attributes = textAttributes(style, false, 12);
    }
    return face;
}

struct Line {
    std::vector<std::size_t> words;  // indices into the layout's words
    double width = 0;
    double ascent = 0;
    double descent = 0;
};

bool rightToLeft(const std::vector<std::string>& tokens) {
    std::string text;
    for (const auto& t : tokens) text += t + " ";
    return readsRightToLeft(text);
}

} // namespace

CaptionInlineLayout CaptionInlineLayout::layOut(const Request& request, double pointScale) {
    CaptionInlineLayout layout;
    const TextStyle& style = request.style;
    const double k = style.fontSize > 0 ? request.fontSize / style.fontSize : pointScale;
    if (style.box) {
        const auto& box = *style.box;
        layout.boxInsets = {(box.padding.top + box.borderWidth) * k, (box.padding.right + box.borderWidth) * k,
                            (box.padding.bottom + box.borderWidth) * k, (box.padding.left + box.borderWidth) * k};
    }
    auto scratch = TitleCanvas::make(1, 1);
    if (!scratch) return layout;
    cairo_t* cr = scratch->cr();
    const Face face = faceOf(style);
    const FontDescription baseFont = face.at(request.fontSize);
    const double baseAscent = fontAscent(baseFont, cr), baseDescent = fontDescent(baseFont, cr);
    const double lineHeight = style.lineHeight ? *style.lineHeight * request.fontSize : baseAscent + baseDescent;
    const double leading = std::max(lineHeight - (baseAscent + baseDescent), 0.0) / 2;
    int spaceWidth = 0;
    pango_layout_get_pixel_size(makeLayout(cr, " ", baseFont, 0, TextStyle::Alignment::left).get(), &spaceWidth, nullptr);
    const double space = spaceWidth + request.letterSpacing;

    std::vector<Line> lines(1 + static_cast<std::size_t>(std::max(request.lineBreaks.leading, 0)));
    for (std::size_t i = 0; i < request.tokens.size(); ++i) {
        if (auto it = request.lineBreaks.before.find(i); it != request.lineBreaks.before.end() && i > 0)
            for (int n = 0; n < it->second; ++n) lines.emplace_back();
        Word word;
        word.tokenIndex = i;
        word.text = request.tokens[i];
        const auto override = request.overrides.find(i);
        const double scale = override == request.overrides.end() ? 1 : std::max(override->second.scale, 0.01);
        if (override != request.overrides.end()) {
            const auto& p = override->second.padding;
            word.padding = {p.top * pointScale, p.right * pointScale, p.bottom * pointScale, p.left * pointScale};
        }
        word.fontSize = request.fontSize * scale;
        word.font = face.at(word.fontSize);
        word.syntheticBold = face.syntheticBold;
        word.syntheticItalic = face.syntheticItalic;
        int width = 0;
        pango_layout_get_pixel_size(makeLayout(cr, word.text, word.font, 0, TextStyle::Alignment::left,
                                               request.letterSpacing).get(),
                                    &width, nullptr);
        word.textWidth = width;
        word.ascent = fontAscent(word.font, cr);
        word.descent = fontDescent(word.font, cr);
        word.leadingAbove = leading;
        word.leadingBelow = leading;
        const double boxWidth = word.textWidth + word.padding.left + word.padding.right;
        Line* line = &lines.back();
        if (!line->words.empty() && line->width + space + boxWidth > request.maxLineWidth) {
            lines.emplace_back();
            line = &lines.back();
        }
        word.x = line->words.empty() ? 0 : line->width + space;
        line->width = word.x + boxWidth;
        line->ascent = std::max(line->ascent, word.padding.top + word.leadingAbove + word.ascent);
        line->descent = std::max(line->descent, word.descent + word.leadingBelow + word.padding.bottom);
        line->words.push_back(layout.words.size());
        layout.words.push_back(std::move(word));
    }
    for (int n = 0; n < request.lineBreaks.trailing; ++n) lines.emplace_back();

    for (const Line& line : lines) layout.contentWidth = std::max(layout.contentWidth, line.width);
    const bool rtl = rightToLeft(request.tokens);
    double top = 0;
    for (const Line& line : lines) {
        const double ascent = line.words.empty() ? leading + baseAscent : line.ascent;
        const double descent = line.words.empty() ? baseDescent + leading : line.descent;
        double offset = 0;
        if (style.alignment == TextStyle::Alignment::center) offset = (layout.contentWidth - line.width) / 2;
        if (style.alignment == TextStyle::Alignment::right) offset = layout.contentWidth - line.width;
        for (std::size_t index : line.words) {
            Word& word = layout.words[index];
            const double boxWidth = word.textWidth + word.padding.left + word.padding.right;
            word.x = offset + (rtl ? line.width - word.x - boxWidth : word.x);
            word.baseline = top + ascent;
        }
        top += ascent + descent;
    }
    layout.lines = static_cast<int>(lines.size());
    layout.contentHeight = top;
    return layout;
}

} // namespace klavora::editor::titles
