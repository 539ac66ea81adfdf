#include "KlavoraEditor/engine/titles/TitleFrameRasterizer.h"

#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/text/TextStyleOperations.h"
#include "KlavoraEditor/core/text/TitleTimingMap.h"
#include "KlavoraEditor/core/text/Utf16Text.h"
#include "KlavoraEditor/engine/titles/TextDrawing.h"
#include "KlavoraEditor/engine/titles/TitleImageCache.h"
#include "KlavoraEditor/engine/titles/WordMotion.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace klavora::editor::titles::TitleFrameRasterizer {

using Preset = TextMotion::Preset;

namespace {

double smooth(double x) { return x * x * (3 - 2 * x); }
double glide(double x) { return 1 - std::pow(1 - x, 4); }

// 64-bit FNV-1a, seeded once per process: keys are only valid inside one process.
class KeyHasher {
public:
    KeyHasher() : value_(seed()) {}
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ULL;
    }
    void number(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v);
        bytes(&bits, sizeof bits);
    }
    void text(const std::string& s) {
        number(static_cast<double>(s.size()));
        bytes(s.data(), s.size());
    }
    std::string key() const { return std::to_string(value_); }

private:
    static std::uint64_t seed() {
        static const std::uint64_t s = [] {
            std::random_device device;
            return (std::uint64_t(device()) << 32) ^ device() ^ 0xcbf29ce484222325ULL;
        }();
        return s;
    }
    std::uint64_t value_;
};

// A caption whose own decorated style sets no wrap width is laid out on one line.
bool unboundedCaption(const Request& r) {
    return r.clip.captionGroupId && r.clip.textStyle && textStyleHasDecorations(*r.clip.textStyle) &&
           !r.clip.textStyle->wrapWidth;
}

PixelShadow plainShadow(const TextStyle::Shadow& shadow, double s) {
    return {shadow.color, s * shadow.offsetX, s * shadow.offsetY, std::max(s * shadow.blur, 0.0)};
}

std::optional<Surface> plainImage(const Request& r, const RectF& rect) {
    auto canvas = makeBoxCanvas(r.style, rect, r.width, r.height);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->canvas.cr();
    const auto frame = plainTextFrame(cr, makeAttributedText(r.content, true, r.fontSize, r.style), rect);
    canvas->draw([&](cairo_t* target) { drawPlainTextFrame(target, frame); });
    return canvas->canvas.image();
}

std::optional<Surface> inlineRestingImage(const Request& r, const RectF& rect) {
    return renderResting(inlineFrame(r, rect), restingLookOf(r.style));
}

std::optional<Surface> restingImage(const Request& r) {
    return textStyleHasDecorations(r.style) ? inlineRestingImage(r, r.box) : plainImage(r, r.box);
}

struct Envelope {
    double opacity = 1;
    double scale = 1;
    double drop = 0;
};

Envelope blockEnvelope(const TextMotion& m, std::int64_t f) {
    if (m.preset != Preset::fadeIn && m.preset != Preset::rise && m.preset != Preset::scaleIn) return {};
    double p = 1;
    if (f <= 0) p = 0;
    else if (f < m.perWordFrames) p = double(f) / double(std::max<std::int64_t>(m.perWordFrames, 1));
    const bool glides = m.curve ? *m.curve == TextMotion::MotionCurve::glide
                                : (m.preset == Preset::rise || m.preset == Preset::scaleIn);
    const double e = glides ? glide(p) : smooth(p);
    const double s0 = m.startScale.value_or(m.preset == Preset::scaleIn ? 1.12 : 1.0);
    const double d0 = m.travel.value_or(m.preset == Preset::rise ? 0.03 : 0.0);
    return {e, s0 + e * (1 - s0), (1 - e) * d0};
}

}  // namespace

std::int64_t titleStillFrame(const Clip& clip) {
    if (!clip.textAnimation || clip.textAnimation->preset == Preset::none) return 0;
    const TextMotion& m = *clip.textAnimation;
    if (m.preset == Preset::fadeIn || m.preset == Preset::rise || m.preset == Preset::scaleIn) {
        for (std::int64_t f = 0; f < m.perWordFrames; ++f)
            if (blockEnvelope(m, f).opacity >= 0.5) return f;
        return std::max<std::int64_t>(m.perWordFrames, 0);
    }
    return std::max<std::int64_t>(clip.durationFrames / 2, 0);
}

namespace {

RectF scrolledBox(const Request& r) {
    const std::int64_t c = r.clip.durationFrames < 3 ? 1 : r.clip.durationFrames - 1;
    const double t = static_cast<double>(std::clamp<std::int64_t>(r.localFrame(), 0, c));
    const double m = 0.05 * r.height;
    const double bottomUp = t / double(c) * (r.height + r.box.height + 2 * m) - m - r.box.height;
    RectF rect = r.box;
    rect.y = r.height - bottomUp - r.box.height;
    return rect;
}

std::int64_t typingEnd(const std::vector<WordCue>& cues, const Clip& clip) {
    return cues.empty() ? clip.durationFrames : cues.back().endFrame;
}

std::optional<Surface> typingImage(const Request& r, const TextMotion& motion) {
    auto canvas = makeBoxCanvas(r.style, r.box, r.width, r.height);
    if (!canvas) return std::nullopt;
    const std::int64_t f = r.localFrame();
    const auto tokens = TitleTimingMap::titleTokens(r.content);
    const auto cues = TitleTimingMap::typingCues(tokens, r.clip, motion);
    std::int64_t n = 0;
    for (std::size_t i = 0; i < tokens.size() && i < cues.size(); ++i) {
        const auto& cue = cues[i];
        if (f >= cue.endFrame) {
            n = tokens[i].range.end();
            continue;
        }
        if (f < cue.startFrame) break;
        const double d = cue.endFrame - cue.startFrame < 2 ? 1.0 : double(cue.endFrame - cue.startFrame);
        n = tokens[i].range.location +
            static_cast<std::int64_t>(std::floor(double(f - cue.startFrame) / d * double(tokens[i].range.length)));
        break;
    }
    std::string visible = utf16Prefix(r.content, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    const bool caret = caretVisible(motion, f, typingEnd(cues, r.clip));
    const bool blink = motion.caret == TextMotion::Caret::blink;
    if (caret && blink) visible += "|";
    const bool barDue = caret && !blink;
    if (visible.empty() && !barDue) return canvas->canvas.image();

    TextAttributes attributes = textAttributes(r.style, true, r.fontSize);
    attributes.alignment = TextStyle::Alignment::left;  // lines must not move while they grow
    std::vector<AttributedParagraph> paragraphs;
    for (const auto& p : makeAttributedText(visible.empty() ? "\u200b" : visible, true, r.fontSize, TextStyle{}))
        paragraphs.push_back({p.text, attributes});
    cairo_t* cr = canvas->canvas.cr();
    const auto frame = plainTextFrame(cr, paragraphs, r.box);
    canvas->draw([&](cairo_t* target) {
        drawPlainTextFrame(target, frame);
        if (!barDue || frame.empty()) return;
        const PlacedParagraph& last = frame.back();
        PangoLayoutIter* iter = pango_layout_get_iter(last.layout.get());
        while (!pango_layout_iter_at_last_line(iter)) pango_layout_iter_next_line(iter);
        const double baseline = last.y + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
        PangoRectangle lineRect;
        pango_layout_iter_get_line_extents(iter, nullptr, &lineRect);
        pango_layout_iter_free(iter);
        const std::string& text = last.layout ? std::string(pango_layout_get_text(last.layout.get())) : std::string();
        PangoRectangle end;
        pango_layout_index_to_pos(last.layout.get(), static_cast<int>(text.size()), &end);
        const double a = (end.x - lineRect.x) / double(PANGO_SCALE);
        const FontDescription font = fontDescription(attributes);
        const double ascender = fontAscent(font, target), descender = fontDescent(font, target);
        const double b = std::max(0.06 * r.fontSize, 1.0);
        setColor(target, r.style.color);
        cairo_rectangle(target, r.box.x + lineRect.x / double(PANGO_SCALE) + a + b, baseline - ascender, b,
                        ascender + std::abs(descender));
        cairo_fill(target);
    });
    return canvas->canvas.image();
}

std::optional<Surface> inlineTypingImage(const Request& r, const TextMotion& motion) {
    const auto tokens = TitleTimingMap::titleTokens(r.content);
    if (tokens.empty()) return cachedRestingImage(r);
    const std::int64_t f = r.localFrame();
    const auto cues = TitleTimingMap::typingCues(tokens, r.clip, motion);
    std::size_t current = tokens.size();
    int revealed = 0;
    for (std::size_t i = 0; i < tokens.size() && i < cues.size(); ++i) {
        if (f >= cues[i].endFrame) continue;
        current = i;
        if (f >= cues[i].startFrame) {
            const std::int64_t span = cues[i].endFrame - cues[i].startFrame;
            const double d = span < 2 ? 1.0 : double(span);
            const double count = double(userPerceivedLength(applyTextCase(tokens[i].text, r.style.textCase)));
            revealed = static_cast<int>(std::floor(double(f - cues[i].startFrame) / d * count));
        }
        break;
    }
    const bool caret = caretVisible(motion, f, typingEnd(cues, r.clip));
    return renderTyping(inlineFrame(r, r.box), restingLookOf(r.style), current, revealed, caret,
                        std::min(current, tokens.size() - 1));
}

} // namespace

void BoxCanvas::draw(const std::function<void(cairo_t*)>& shapes) const {
    if (shadow) drawShadow(canvas.cr(), canvas.width(), canvas.height(), *shadow, shapes);
    shapes(canvas.cr());
}

std::optional<BoxCanvas> makeBoxCanvas(const TextStyle& style, const RectF& rect, double width, double height) {
    auto canvas = TitleCanvas::make(width, height);
    if (!canvas) return std::nullopt;
    BoxCanvas box{std::move(*canvas), std::nullopt};
    if (style.background.enabled) {
        cairo_rectangle(box.canvas.cr(), rect.x, rect.y, rect.width, rect.height);
        setColor(box.canvas.cr(), style.background.color);
        cairo_fill(box.canvas.cr());
    }
    if (style.shadow.enabled) box.shadow = plainShadow(style.shadow, height / 1080);
    return box;
}

std::optional<Request> makeRequest(const Clip& clip, std::int64_t frame, double width, double height) {
    if (width < 1 || height < 1 || !clip.textContent || clip.textContent->empty()) return std::nullopt;
    Request r;
    r.clip = clip;
    r.frame = frame;
    r.width = width;
    r.height = height;
    r.content = *clip.textContent;
    r.style = clip.textStyle.value_or(TextStyle{});
    const Transform& t = clip.transform;
    r.box.x = width * (t.centerX - t.width / 2);
    r.box.width = std::max(width * t.width, 1.0);
    r.box.height = std::max(height * t.height, 1.0);
    r.box.y = height * (t.centerY - t.height / 2);
    r.fontSize = height / 1080 * r.style.fontSize * r.style.fontScale;
    return r;
}

CaptionInlineFrame inlineFrame(const Request& r, const RectF& rect,
                               const std::map<std::size_t, CaptionInlineLayout::WordOverride>& overrides,
                               double opacity, const std::optional<std::vector<std::string>>& tokens) {
    const double s = r.pointScale();
    const double k = s * r.style.fontScale;
    CaptionInlineLayout::Request layout;
    const auto words = TextTokens::wordsOfText(r.content);
    if (tokens) {
        layout.tokens = *tokens;
    } else {
        for (const auto& w : words) layout.tokens.push_back(applyTextCase(w.text, r.style.textCase));
        layout.lineBreaks = TextTokens::lineBreaks(r.content, words);
    }
    layout.style = r.style;
    layout.fontSize = k * r.style.fontSize;
    layout.letterSpacing = k * r.style.letterSpacing.value_or(0);
    const double lineWidth = unboundedCaption(r) ? std::numeric_limits<double>::infinity() : rect.width + 1;
    const double inset = r.style.box ? r.style.box->padding.left + r.style.box->padding.right + 2 * r.style.box->borderWidth : 0;
    layout.maxLineWidth = std::max(lineWidth - inset * k, 1.0);
    layout.overrides = overrides;
    CaptionInlineFrame frame;
    frame.clipRect = rect;
    frame.width = r.width;
    frame.height = r.height;
    frame.style = r.style;
    frame.layout = CaptionInlineLayout::layOut(layout, s);
    frame.pointScale = s;
    frame.opacity = opacity;
    return frame;
}

std::optional<Surface> cachedRestingImage(const Request& r) {
    KeyHasher h;
    h.text(r.content);
    h.number(static_cast<double>(r.style.hash()));
    const Transform& t = r.clip.transform;
    for (double v : {t.centerX, t.centerY, t.width, t.height, t.rotation}) h.number(v);
    h.number(t.flipHorizontal ? 1 : 0);
    h.number(t.flipVertical ? 1 : 0);
    h.number(r.width);
    h.number(r.height);
    h.number(unboundedCaption(r) ? 1 : 0);
    const std::string key = h.key();
    if (auto hit = TitleImageCache::find(key)) return hit;
    auto image = restingImage(r);
    if (image) TitleImageCache::store(key, *image, TitleImageCache::cacheCost(r.width, r.height));
    return image;
}

bool caretVisible(const TextMotion& motion, std::int64_t f, std::int64_t end) {
    const auto floorDiv = [](std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    switch (motion.caret.value_or(TextMotion::Caret::steady)) {
    case TextMotion::Caret::none: return false;
    case TextMotion::Caret::blink: return f <= end + 18 && floorDiv(f, 15) % 2 == 0;
    case TextMotion::Caret::steady: {
        if (f < end) return true;
        const std::int64_t q = std::max<std::int64_t>(motion.perWordFrames, 1);
        return f - end < 4 * q && floorDiv(f - end, q) % 2 == 0;
    }
    }
    return false;
}

std::optional<Image> render(const Clip& clip, std::int64_t frame, double width, double height) {
    const auto request = makeRequest(clip, frame, width, height);
    if (!request) return std::nullopt;
    const Request& r = *request;
    const bool decorated = textStyleHasDecorations(r.style);
    const TextMotion motion = clip.textAnimation.value_or(TextMotion{});
    std::optional<Surface> surface;
    switch (motion.preset) {
    case Preset::none: surface = cachedRestingImage(r); break;
    case Preset::fadeIn:
    case Preset::rise:
    case Preset::scaleIn: {
        surface = cachedRestingImage(r);
        if (!surface) return std::nullopt;
        const Envelope e = blockEnvelope(motion, r.localFrame());
        return Image{*surface, e.scale, r.box.midX(), r.box.midY(), e.drop * height, e.opacity};
    }
    case Preset::typeOn: surface = decorated ? inlineTypingImage(r, motion) : typingImage(r, motion); break;
    case Preset::scrollUp:
        surface = decorated ? inlineRestingImage(r, scrolledBox(r)) : plainImage(r, scrolledBox(r));
        break;
    case Preset::liveWord: surface = liveWordImage(r, motion); break;
    default: surface = decorated ? inlineWordMotionImage(r, motion) : wordMotionImage(r, motion); break;
    }
    if (!surface) return std::nullopt;
    return Image{*surface};
}

std::optional<Surface> flatten(const Image& image, double width, double height) {
    if (image.scale == 1 && image.drop == 0 && image.opacity >= 1) return image.surface;
    auto canvas = TitleCanvas::make(width, height);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    cairo_translate(cr, image.pivotX, image.pivotY);
    cairo_scale(cr, image.scale, image.scale);
    cairo_translate(cr, -image.pivotX, -image.pivotY + image.drop);
    cairo_set_source_surface(cr, image.surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, std::clamp(image.opacity, 0.0, 1.0));
    return canvas->image();
}

} // namespace klavora::editor::titles::TitleFrameRasterizer
