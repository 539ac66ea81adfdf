#pragma once
// Pango layouts for titles: the font of a set of text attributes or of a CSS face choice, the plain
// text frame (paragraphs flowing down from the top of a rectangle) and glyph drawing with fill and
// outline. Every call makes its own layouts; the font map is Pango's per-thread default.

#include "KlavoraEditor/core/text/AttributedText.h"
#include "KlavoraEditor/core/text/CSSFaceCache.h"
#include "KlavoraEditor/engine/titles/TitleCanvas.h"

#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

namespace klavora::editor::titles {

using Layout = std::shared_ptr<PangoLayout>;
using FontDescription = std::shared_ptr<PangoFontDescription>;

FontDescription fontDescription(const TextAttributes& attributes);
FontDescription fontDescription(const CSSFaceCache::Choice& choice, double pixelSize);
// A layout of one paragraph (no wrapping when `width` is not positive).
Layout makeLayout(cairo_t* cr, const std::string& text, const FontDescription& font, double width,
                  TextStyle::Alignment alignment, double letterSpacing = 0);
double fontAscent(const FontDescription& font, cairo_t* cr);
double fontDescent(const FontDescription& font, cairo_t* cr);

// One laid-out paragraph of the plain text frame, placed at `origin` (top-left of its box).
struct PlacedParagraph {
    Layout layout;
    TextAttributes attributes;
    double x = 0;
    double y = 0;
    std::size_t utf16Start = 0;  // where the paragraph's text begins in the whole text
};
// The paragraphs of an attributed text flowing down from the top of `rect`.
std::vector<PlacedParagraph> plainTextFrame(cairo_t* cr, const std::vector<AttributedParagraph>& paragraphs,
                                            const RectF& rect);
// Fills (and outlines, when the attributes say so) every paragraph in its own colour.
void drawPlainTextFrame(cairo_t* cr, const std::vector<PlacedParagraph>& frame);
// Fill and outline of one layout at its top-left corner.
void drawLayout(cairo_t* cr, PangoLayout* layout, double x, double y, const TextAttributes& attributes);

} // namespace klavora::editor::titles
