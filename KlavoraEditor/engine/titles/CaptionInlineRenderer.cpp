#include "KlavoraEditor/engine/titles/CaptionInlineRenderer.h"

#include "KlavoraEditor/core/text/TextStyleOperations.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavora::editor::titles {

namespace {

// The first `count` characters (grapheme clusters) of a word.
std::string revealedText(cairo_t* cr, const CaptionInlineLayout::Word& word, int count) {
    Layout layout = makeLayout(cr, word.text, word.font, 0, TextStyle::Alignment::left);
    int n = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout.get(), &n);
    int seen = 0;
    const char* text = word.text.c_str();
    const char* p = text;
    for (int i = 1; i < n && *p != '\0'; ++i) {
        p = g_utf8_next_char(p);
        if (attrs[i].is_cursor_position && ++seen == count) return std::string(text, static_cast<std::size_t>(p - text));
    }
    return count <= 0 ? std::string() : word.text;
}

struct Placement {
    double x0;        // left of the glyphs
    double baseline;
    double pivotX;
    double pivotY;
};

Placement placementOf(const CaptionInlineLayout::Word& w, const WordTreatment& t, double originX, double originY) {
    Placement p;
    p.x0 = originX + w.x + w.padding.left;
    p.baseline = originY + w.baseline + t.verticalOffset * w.fontSize;
    if (t.pivotsAtGlyphCentre) {
        p.pivotX = p.x0 + w.textWidth / 2;
        p.pivotY = p.baseline - (w.ascent - w.descent) / 2;
    } else {
        p.pivotX = p.x0 + w.textWidth / 2;
        p.pivotY = p.baseline - w.ascent / 2;
    }
    return p;
}

// Moves `cr` into the word's frame: scaled about its pivot, slanted for a synthetic italic.
void enterWord(cairo_t* cr, const CaptionInlineLayout::Word& w, const WordTreatment& t, const Placement& p) {
    cairo_translate(cr, p.pivotX, p.pivotY);
    cairo_scale(cr, t.scale, t.scale);
    cairo_translate(cr, -p.pivotX, -p.pivotY);
    if (w.syntheticItalic) {
        cairo_matrix_t shear;
        cairo_matrix_init(&shear, 1, 0, -0.2, 1, 0.2 * p.baseline, 0);
        cairo_transform(cr, &shear);
    }
}

Layout wordLayout(cairo_t* cr, const CaptionInlineLayout::Word& w, const WordTreatment& t, double letterSpacing) {
    const std::string text = t.revealedCharacters ? revealedText(cr, w, *t.revealedCharacters) : w.text;
    return makeLayout(cr, text, w.font, 0, TextStyle::Alignment::left, letterSpacing);
}

void glyphPath(cairo_t* cr, PangoLayout* layout, const CaptionInlineLayout::Word& w, const Placement& p) {
    cairo_move_to(cr, p.x0, p.baseline - w.ascent);
    pango_cairo_layout_path(cr, layout);
}

double outlineWidth(const TextStyle& style, const CaptionInlineLayout::Word& w, double k) {
    if (!style.border.enabled) return 0;
    return style.borderWidth ? *style.borderWidth * k : 0.04 * w.fontSize;
}

void setFill(cairo_t* cr, const CaptionInlineLayout::Word& w, const WordTreatment& t, const Placement& p) {
    if (t.gradient && t.gradient->size() >= 2) {
        cairo_pattern_t* gradient =
            cairo_pattern_create_linear(0, p.baseline - w.ascent, 0, p.baseline + w.descent);
        const auto& stops = *t.gradient;
        for (std::size_t i = 0; i < stops.size(); ++i)
            cairo_pattern_add_color_stop_rgba(gradient, double(i) / double(stops.size() - 1), stops[i].r, stops[i].g,
                                              stops[i].b, stops[i].a * t.opacity);
        cairo_set_source(cr, gradient);
        cairo_pattern_destroy(gradient);
    } else {
        setColor(cr, t.foreground, t.opacity);
    }
}

void drawPlate(cairo_t* cr, const CaptionInlineLayout::Word& w, const WordTreatment& t, const Placement& p) {
    if (!t.plate || !(t.plate->a > 0.001)) return;
    RectF rect;
    if (t.plateAroundGlyphs) {
        rect = {p.x0 - t.plateOutset.left, p.baseline - w.ascent - t.plateOutset.top,
                w.textWidth + t.plateOutset.left + t.plateOutset.right,
                w.ascent + w.descent + t.plateOutset.top + t.plateOutset.bottom};
    } else {
        rect = {p.x0 - w.padding.left, p.baseline - w.ascent - w.padding.top,
                w.textWidth + w.padding.left + w.padding.right, w.ascent + w.descent + w.padding.top + w.padding.bottom};
    }
    if (t.plateUnderline) {
        const double bar = std::max(0.08 * w.fontSize, 2.0);
        rect = {rect.x, p.baseline + w.descent * 0.35, rect.width, bar};
    }
    cairo_save(cr);
    if (t.plateTilt != 0) {
        cairo_translate(cr, rect.midX(), rect.midY());
        cairo_rotate(cr, t.plateTilt * std::numbers::pi / 180);
        cairo_translate(cr, -rect.midX(), -rect.midY());
    }
    roundedRectanglePath(cr, rect, t.plateRadius);
    setColor(cr, *t.plate, t.opacity);
    cairo_fill(cr);
    cairo_restore(cr);
}

std::vector<TextStyle::Shadow> shadowsOf(const TextStyle& style) {
    if (style.shadows) return *style.shadows;
    if (style.shadow.enabled) return {style.shadow};
    return {};
}

} // namespace

WordTreatment RestingLook::treatment(const std::string& word) const {
    WordTreatment t;
    if (!powerWords.empty() && powerWords.count(wordKey(word)) > 0 && style.emphasisColor) {
        t.foreground = *style.emphasisColor;
    } else {
        t.foreground = style.color;
        t.gradient = style.fillGradient;
    }
    return t;
}

RestingLook restingLookOf(const TextStyle& style) {
    return {style, style.emphasisColor ? emphasisKeys(style) : std::set<std::string>{}};
}

RectF blockRect(const CaptionInlineFrame& f) {
    const auto& in = f.layout.boxInsets;
    const double w = f.layout.contentWidth + in.left + in.right;
    const double h = f.layout.contentHeight + in.top + in.bottom;
    double x = f.clipRect.midX() - w / 2;
    if (f.style.alignment == TextStyle::Alignment::left) x = f.clipRect.x;
    if (f.style.alignment == TextStyle::Alignment::right) x = f.clipRect.maxX() - w;
    double y = f.clipRect.midY() - h / 2;
    if (f.style.verticalAnchor == TextStyle::VerticalAnchor::top) y = f.clipRect.y;
    if (f.style.verticalAnchor == TextStyle::VerticalAnchor::bottom) y = f.clipRect.maxY() - h;
    return {x, y, w, h};
}

void drawBlockPlate(cairo_t* cr, const CaptionInlineFrame& f, const RectF& block) {
    const double k = f.pointScale * f.style.fontScale;
    const double radius = std::min(std::min(block.width, block.height) / 2, f.style.box ? k * f.style.box->cornerRadius : 0);
    if (f.style.background.enabled && f.style.background.color.a > 0.001) {
        roundedRectanglePath(cr, block, radius);
        setColor(cr, f.style.background.color);
        cairo_fill(cr);
    }
    if (f.style.box && f.style.box->borderColor.a > 0.001) {
        const double bw = k * f.style.box->borderWidth;
        if (bw > 0) {
            cairo_save(cr);
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            roundedRectanglePath(cr, block, radius);
            const RectF inner{block.x + bw, block.y + bw, block.width - 2 * bw, block.height - 2 * bw};
            if (inner.width > 0 && inner.height > 0) roundedRectanglePath(cr, inner, std::max(radius - bw, 0.0));
            setColor(cr, f.style.box->borderColor);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    }
}

void drawWord(cairo_t* cr, const CaptionInlineLayout::Word& w, const WordTreatment& t, const TextStyle& style,
              double originX, double originY, double letterSpacing, double k) {
    if (!(t.opacity > 0)) return;
    const Placement p = placementOf(w, t, originX, originY);
    cairo_save(cr);
    enterWord(cr, w, t, p);
    drawPlate(cr, w, t, p);
    Layout layout = wordLayout(cr, w, t, letterSpacing);
    const double outline = outlineWidth(style, w, k);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (outline > 0 && style.outlineOutside.value_or(false)) {
        glyphPath(cr, layout.get(), w, p);
        setColor(cr, style.border.color, t.opacity);
        cairo_set_line_width(cr, 2 * outline);
        cairo_stroke(cr);
    }
    glyphPath(cr, layout.get(), w, p);
    setFill(cr, w, t, p);
    cairo_fill_preserve(cr);
    if (w.syntheticBold) {
        cairo_set_line_width(cr, w.fontSize / 24);
        cairo_stroke_preserve(cr);
    }
    if (outline > 0 && !style.outlineOutside.value_or(false)) {
        setColor(cr, style.border.color, t.opacity);
        cairo_set_line_width(cr, outline);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    if (t.showsCaret) {
        int width = 0;
        pango_layout_get_pixel_size(layout.get(), &width, nullptr);
        const double bar = std::max(0.06 * w.fontSize, 1.0);
        setColor(cr, t.foreground, t.opacity);
        cairo_rectangle(cr, p.x0 + width + bar, p.baseline - w.ascent, bar, w.ascent + w.descent);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void drawTextShadows(cairo_t* cr, int width, int height, const CaptionInlineFrame& f, double originX, double originY,
                     const std::vector<std::pair<const CaptionInlineLayout::Word*, WordTreatment>>& words) {
    const double k = f.pointScale * f.style.fontScale;
    const double letterSpacing = f.style.letterSpacing.value_or(0) * k;
    const auto shadows = shadowsOf(f.style);
    for (auto it = shadows.rbegin(); it != shadows.rend(); ++it) {
        const PixelShadow shadow{it->color, k * it->offsetX, k * it->offsetY, k * it->blur};
        drawShadow(cr, width, height, shadow, [&](cairo_t* m) {
            for (const auto& [word, treatment] : words) {
                if (!(treatment.opacity > 0)) continue;
                const Placement p = placementOf(*word, treatment, originX, originY);
                cairo_save(m);
                enterWord(m, *word, treatment, p);
                Layout layout = wordLayout(m, *word, treatment, letterSpacing);
                glyphPath(m, layout.get(), *word, p);
                cairo_set_source_rgba(m, 0, 0, 0, treatment.opacity);
                cairo_fill(m);
                cairo_restore(m);
            }
        });
    }
}

std::optional<Surface> renderTreated(const CaptionInlineFrame& f,
                                     const std::function<std::optional<WordTreatment>(std::size_t)>& treatment) {
    auto canvas = TitleCanvas::make(f.width, f.height);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    const double k = f.pointScale * f.style.fontScale;
    const RectF block = blockRect(f);
    const double originX = block.x + f.layout.boxInsets.left, originY = block.y + f.layout.boxInsets.top;
    if (f.opacity < 0.999) cairo_push_group(cr);
    drawBlockPlate(cr, f, block);
    std::vector<std::pair<const CaptionInlineLayout::Word*, WordTreatment>> words;
    for (const auto& word : f.layout.words)
        if (auto t = treatment(word.tokenIndex)) words.emplace_back(&word, *t);
    drawTextShadows(cr, canvas->width(), canvas->height(), f, originX, originY, words);
    for (const auto& [word, t] : words)
        drawWord(cr, *word, t, f.style, originX, originY, f.style.letterSpacing.value_or(0) * k, k);
    if (f.opacity < 0.999) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, std::max(f.opacity, 0.0));
    }
    return canvas->image();
}

std::optional<Surface> renderResting(const CaptionInlineFrame& f, const RestingLook& look) {
    return renderTreated(f, [&](std::size_t index) -> std::optional<WordTreatment> {
        for (const auto& w : f.layout.words)
            if (w.tokenIndex == index) return look.treatment(w.text);
        return std::nullopt;
    });
}

std::optional<Surface> renderTyping(const CaptionInlineFrame& f, const RestingLook& look, std::size_t current,
                                    int revealed, bool caret, std::size_t caretIndex) {
    return renderTreated(f, [&](std::size_t index) -> std::optional<WordTreatment> {
        if (index > current) return std::nullopt;
        std::string text;
        for (const auto& w : f.layout.words)
            if (w.tokenIndex == index) text = w.text;
        WordTreatment t = look.treatment(text);
        if (!look.powerWords.empty() && look.powerWords.count(wordKey(text)) > 0) t.gradient.reset();
        if (index == current) t.revealedCharacters = revealed;
        t.showsCaret = caret && index == caretIndex;
        return t;
    });
}

} // namespace klavora::editor::titles
