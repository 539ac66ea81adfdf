#include "KlavoraEditor/engine/titles/TextDrawing.h"

#include "KlavoraEditor/core/text/Utf16Text.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace klavora::editor::titles {

namespace {

PangoAlignment pangoAlignment(TextStyle::Alignment alignment) {
    switch (alignment) {
    case TextStyle::Alignment::left: return PANGO_ALIGN_LEFT;
    case TextStyle::Alignment::center: return PANGO_ALIGN_CENTER;
    case TextStyle::Alignment::right: return PANGO_ALIGN_RIGHT;
    }
    return PANGO_ALIGN_CENTER;
}

PangoWeight pangoWeight(int cssWeight) { return static_cast<PangoWeight>(std::clamp(cssWeight, 100, 1000)); }

FontDescription describe(const std::string& family, int weight, bool italic, double pixelSize) {
    FontDescription font(pango_font_description_new(), pango_font_description_free);
    pango_font_description_set_family(font.get(), family.c_str());
    pango_font_description_set_weight(font.get(), pangoWeight(weight));
    pango_font_description_set_style(font.get(), italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(font.get(), std::max(pixelSize, 0.01) * PANGO_SCALE);
    return font;
}

PangoFontMetrics* metricsOf(const FontDescription& font, cairo_t* cr) {
    PangoContext* context = pango_cairo_create_context(cr);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font.get(), nullptr);
    g_object_unref(context);
    return metrics;
}

} // namespace

FontDescription fontDescription(const TextAttributes& a) { return describe(a.family, a.cssWeight, a.italic, a.pointSize); }

FontDescription fontDescription(const CSSFaceCache::Choice& choice, double pixelSize) {
    FontDescription font = describe(choice.font.family, choice.font.css_weight, choice.font.italic, pixelSize);
    std::ostringstream variations;
    if (choice.weightAxis) variations << "wght=" << *choice.weightAxis;
    if (choice.opticalSize) variations << (choice.weightAxis ? "," : "") << "opsz=" << *choice.opticalSize;
    if (!variations.str().empty()) {
        pango_font_description_set_variations(font.get(), variations.str().c_str());
        pango_font_description_set_weight(font.get(), pangoWeight(static_cast<int>(choice.weightAxis.value_or(400))));
    }
    return font;
}

Layout makeLayout(cairo_t* cr, const std::string& text, const FontDescription& font, double width,
                  TextStyle::Alignment alignment, double letterSpacing) {
    Layout layout(pango_cairo_create_layout(cr), g_object_unref);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.c_str(), static_cast<int>(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout.get(), static_cast<int>(std::lround(width * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_alignment(layout.get(), pangoAlignment(alignment));
    if (letterSpacing != 0) {
        PangoAttrList* list = pango_attr_list_new();
        pango_attr_list_insert(list, pango_attr_letter_spacing_new(static_cast<int>(std::lround(letterSpacing * PANGO_SCALE))));
        pango_layout_set_attributes(layout.get(), list);
        pango_attr_list_unref(list);
    }
    return layout;
}

double fontAscent(const FontDescription& font, cairo_t* cr) {
    PangoFontMetrics* metrics = metricsOf(font, cr);
    const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    return ascent;
}

double fontDescent(const FontDescription& font, cairo_t* cr) {
    PangoFontMetrics* metrics = metricsOf(font, cr);
    const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    return descent;
}

std::vector<PlacedParagraph> plainTextFrame(cairo_t* cr, const std::vector<AttributedParagraph>& paragraphs,
                                            const RectF& rect) {
    std::vector<PlacedParagraph> frame;
    double y = rect.y;
    std::size_t utf16 = 0;
    for (const AttributedParagraph& p : paragraphs) {
        y += p.attributes.spacingBefore;
        Layout layout = makeLayout(cr, p.text, fontDescription(p.attributes), rect.width, p.attributes.alignment);
        frame.push_back({layout, p.attributes, rect.x, y, utf16});
        int height = 0;
        pango_layout_get_pixel_size(layout.get(), nullptr, &height);
        y += height;
        utf16 += toUtf16(p.text).size() + 1;  // the line feed
    }
    return frame;
}

void drawLayout(cairo_t* cr, PangoLayout* layout, double x, double y, const TextAttributes& a) {
    cairo_save(cr);
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout);
    if (a.foreground) {
        setColor(cr, *a.foreground);
        cairo_fill_preserve(cr);
    }
    if (a.strokeWidthFraction > 0 && a.strokeColor) {
        setColor(cr, *a.strokeColor);
        cairo_set_line_width(cr, a.strokeWidthFraction * a.pointSize);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

void drawPlainTextFrame(cairo_t* cr, const std::vector<PlacedParagraph>& frame) {
    for (const PlacedParagraph& p : frame) drawLayout(cr, p.layout.get(), p.x, p.y, p.attributes);
}

} // namespace klavora::editor::titles
