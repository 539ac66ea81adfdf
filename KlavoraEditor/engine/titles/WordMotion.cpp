#include "KlavoraEditor/engine/titles/WordMotion.h"

#include "KlavoraEditor/core/text/TextStyleOperations.h"
#include "KlavoraEditor/core/text/TitleTimingMap.h"
#include "KlavoraEditor/core/text/Utf16Text.h"
#include "KlavoraEditor/engine/titles/TextDrawing.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::titles {

using Preset = TextMotion::Preset;
using TitleFrameRasterizer::Request;

namespace {

double smooth(double x) { return x * x * (3 - 2 * x); }
double glide(double x) { return 1 - std::pow(1 - x, 4); }

TextStyle::RGBA mix(const TextStyle::RGBA& a, const TextStyle::RGBA& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

bool hasCues(const Clip& clip) { return clip.wordTimings && !clip.wordTimings->empty(); }

WordTreatment restingTreatment(const RestingLook& look, const std::string& word) { return look.treatment(word); }

struct PlateSizes {
    double vertical, horizontal, radiusLimit;
};
PlateSizes plateSizes(const TextMotion& m, double fs) {
    if (m.plateFit == TextMotion::PlateFit::roomy) return {0.1 * fs, 0.18 * fs, 0.12 * fs};
    return {0.04 * fs, 0.12 * fs, 0.2 * fs};
}

} // namespace

WordMotionState wordMotionState(const TextMotion& m, std::int64_t start, std::int64_t end, std::int64_t f,
                                bool hasWordCues, const TextStyle::RGBA& textColor) {
    const std::int64_t q = std::max<std::int64_t>(m.perWordFrames, 1);
    const bool glides = m.curve ? *m.curve == TextMotion::MotionCurve::glide
                                : (m.preset == Preset::rise || m.preset == Preset::scaleIn || m.preset == Preset::wordFade ||
                                   m.preset == Preset::wordRise || m.preset == Preset::wordColor ||
                                   m.preset == Preset::wordBox);
    auto ease = [&](double x) { return glides ? glide(x) : smooth(x); };
    double v = 0;
    if (start <= f && f < end) {
        const std::int64_t d = end - start;
        if (d < 2) {
            v = 1;
        } else {
            const double h = double(std::min(d / 2, q));
            v = std::min(ease(std::min(double(f - start) / h, 1.0)), ease(std::min(double(end - f) / h, 1.0)));
        }
    }
    const double presence = std::clamp(v, 0.0, 1.0);
    const TextStyle::RGBA blended = m.highlight ? mix(textColor, *m.highlight, presence) : textColor;
    WordMotionState s;
    s.color = textColor;
    auto intro = [&](std::int64_t n) {
        if (f <= start) return 0.0;
        if (f < start + n) return double(f - start) / double(n);
        return 1.0;
    };
    switch (m.preset) {
    case Preset::wordFade:
    case Preset::wordRise: {
        const double j = ease(intro(m.wordIntroFrames(start, end, hasWordCues)));
        s.opacity = j;
        s.rise = (1 - j) * m.travel.value_or(m.preset == Preset::wordRise ? 0.28 : 0.0);
        s.color = blended;
        break;
    }
    case Preset::wordPop: {
        const double x = intro(q);
        s.opacity = smooth(x);
        s.scale = 0.6 + 0.4 * (1 + 2.70158 * std::pow(x - 1, 3) + 1.70158 * std::pow(x - 1, 2));
        s.color = blended;
        break;
    }
    case Preset::wordCycle:
        s.opacity = v;
        s.color = blended;
        break;
    case Preset::wordColor:
        s.scale = 1 + v * m.accentScale.value_or(0.06);
        s.color = mix(textColor, m.highlight.value_or(TextStyle::RGBA{168 / 255.0, 124 / 255.0, 185 / 255.0, 1}), presence);
        break;
    case Preset::wordBox:
        s.hasPlate = true;
        s.plateColor = m.highlight.value_or(TextStyle::RGBA{127 / 255.0, 63 / 255.0, 152 / 255.0, 1});
        s.plateOpacity = v * s.plateColor.a;
        s.scale = 1 + v * m.accentScale.value_or(0.0);
        break;
    default: break;
    }
    return s;
}

std::optional<Surface> liveWordImage(const Request& r, const TextMotion& m) {
    const auto tokens = TitleTimingMap::titleTokens(r.content);
    const auto cues = TitleTimingMap::wordCues(tokens, r.clip);
    const std::int64_t f = r.localFrame();
    std::size_t live = 0;
    double pop = 1, phrase = 1;
    if (!cues.empty()) {
        std::vector<std::int64_t> starts;
        for (const auto& c : cues) starts.push_back(c.startFrame);
        const auto onsets = strictlyIncreasingFrames(starts);
        for (std::size_t i = 0; i < onsets.size(); ++i)
            if (onsets[i] <= f) live = i;
        const double q = double(std::max<std::int64_t>(m.perWordFrames, 1));
        const double u = double(f - onsets[live]) / q;
        const double a = m.popAmount.value_or(0.12);
        if (u <= 0) pop = 1;
        else if (u < 7.0 / 18) pop = 1 + a * u / (7.0 / 18);
        else if (u < 1) pop = 1 + a * (1 - (u - 7.0 / 18) / (11.0 / 18));
        if (m.phraseFade.value_or(true) && r.clip.trimStartFrame < 1 && onsets.front() >= 0) {
            const double g = double(f - onsets.front()) / (q * 5 / 9);
            phrase = g <= 0 ? 0.6 : 0.6 + 0.4 * std::min(g, 1.0);
        }
    }
    const RestingLook look = restingLookOf(r.style);
    const bool oneWord = m.oneWord.value_or(false) && live < tokens.size();
    CaptionInlineLayout::WordOverride override{m.activeScale.value_or(1), m.activePadding.value_or(TextStyle::Insets{})};
    std::optional<std::vector<std::string>> words;
    if (oneWord) words = std::vector<std::string>{applyTextCase(tokens[live].text, r.style.textCase)};
    const auto frame = TitleFrameRasterizer::inlineFrame(r, r.box, {{oneWord ? 0 : live, override}}, phrase, words);

    WordTreatment liveTreatment;
    liveTreatment.scale = pop;
    liveTreatment.foreground = m.highlight.value_or(r.style.color);
    if (m.activeFill && m.activeFill->a > 0.001) liveTreatment.plate = m.activeFill;
    liveTreatment.plateRadius = r.pointScale() * m.activeCornerRadius.value_or(0);
    liveTreatment.plateUnderline = m.plateShape == TextMotion::PlateShape::underline;
    liveTreatment.plateTilt = m.plateTilt.value_or(0);
    auto isPower = [&](const std::string& word) { return !look.powerWords.empty() && look.powerWords.count(wordKey(word)) > 0; };
    auto liveFor = [&](const std::string& word) {
        WordTreatment t = liveTreatment;
        if (r.style.emphasisColor && isPower(word)) t.foreground = *r.style.emphasisColor;
        return t;
    };
    auto textOf = [&](std::size_t index) {
        for (const auto& w : frame.layout.words)
            if (w.tokenIndex == index) return w.text;
        return std::string();
    };
    return renderTreated(frame, [&](std::size_t index) -> std::optional<WordTreatment> {
        const std::string word = textOf(index);
        if (oneWord || index == live) return liveFor(word);
        WordTreatment t;
        if (isPower(word)) {
            if (r.style.emphasisColor) {
                t.foreground = *r.style.emphasisColor;
            } else {
                t.foreground = r.style.color;
                t.gradient = r.style.fillGradient;
            }
        } else if (index < live && m.keepsSpoken.value_or(false)) {
            t.foreground = liveTreatment.foreground;
        } else if (index > live && m.upcomingColor) {
            t.foreground = *m.upcomingColor;
        } else {
            t.foreground = r.style.color;
            t.gradient = r.style.fillGradient;
        }
        return t;
    });
}

std::optional<Surface> wordMotionImage(const Request& r, const TextMotion& m) {
    auto canvas = TitleFrameRasterizer::makeBoxCanvas(r.style, r.box, r.width, r.height);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->canvas.cr();
    const auto paragraphs = makeAttributedText(r.content, true, r.fontSize, r.style);
    const auto frame = plainTextFrame(cr, paragraphs, r.box);
    const auto tokens = TitleTimingMap::titleTokens(r.content);
    const auto cues = TitleTimingMap::wordCues(tokens, r.clip);
    const TextAttributes attributes = textAttributes(r.style, true, r.fontSize);
    const FontDescription font = fontDescription(attributes);
    const double ascender = fontAscent(font, cr), descender = fontDescent(font, cr);
    const PlateSizes plate = plateSizes(m, r.fontSize);
    const std::int64_t f = r.localFrame();
    canvas->draw([&](cairo_t* target) {
        for (std::size_t i = 0; i < tokens.size() && i < cues.size(); ++i) {
            const auto& token = tokens[i];
            const WordMotionState state = wordMotionState(m, cues[i].startFrame, cues[i].endFrame, f, hasCues(r.clip), r.style.color);
            if (!(state.opacity > 0)) continue;
            const PlacedParagraph* para = nullptr;
            for (const auto& p : frame)
                if (std::size_t(token.range.location) >= p.utf16Start) para = &p;
            if (para == nullptr) continue;
            const std::string text = pango_layout_get_text(para->layout.get());
            const auto local = std::size_t(token.range.location) - para->utf16Start;
            const int startIndex = static_cast<int>(utf8OffsetOfUtf16(text, local));
            const int endIndex = static_cast<int>(utf8OffsetOfUtf16(text, local + std::size_t(token.range.length)));
            PangoRectangle first, last;
            pango_layout_index_to_pos(para->layout.get(), startIndex, &first);
            pango_layout_index_to_pos(para->layout.get(), std::max(endIndex - 1, startIndex), &last);
            int line = 0, ignored = 0;
            pango_layout_index_to_line_x(para->layout.get(), startIndex, FALSE, &line, &ignored);
            PangoLayoutIter* iter = pango_layout_get_iter(para->layout.get());
            for (int n = 0; n < line && pango_layout_iter_next_line(iter); ++n) {
            }
            const double baseline = para->y + pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
            pango_layout_iter_free(iter);
            const double x0 = para->x + std::min(first.x, last.x + last.width) / double(PANGO_SCALE);
            const double x1 = para->x + std::max(first.x, last.x + last.width) / double(PANGO_SCALE);

            TextAttributes wordAttributes = attributes;
            wordAttributes.foreground = state.color;
            Layout word = makeLayout(target, token.text, fontDescription(wordAttributes), 0, TextStyle::Alignment::left);
            cairo_save(target);
            cairo_push_group(target);
            cairo_translate(target, 0, state.rise * r.fontSize);
            const double pivotX = (x0 + x1) / 2, pivotY = baseline - 0.35 * r.fontSize;
            cairo_translate(target, pivotX, pivotY);
            cairo_scale(target, state.scale, state.scale);
            cairo_translate(target, -pivotX, -pivotY);
            if (state.hasPlate && state.plateOpacity > 0.001) {
                const RectF rect{x0 - plate.horizontal, baseline - ascender - plate.vertical,
                                 x1 - x0 + 2 * plate.horizontal, ascender + std::abs(descender) + 2 * plate.vertical};
                roundedRectanglePath(target, rect, std::min(std::min(rect.width, rect.height) / 2, plate.radiusLimit));
                TextStyle::RGBA color = state.plateColor;
                color.a = state.plateOpacity;
                setColor(target, color);
                cairo_fill(target);
            }
            drawLayout(target, word.get(), x0, baseline - pango_layout_get_baseline(word.get()) / double(PANGO_SCALE),
                       wordAttributes);
            cairo_pop_group_to_source(target);
            cairo_paint_with_alpha(target, std::clamp(state.opacity, 0.0, 1.0));
            cairo_restore(target);
        }
    });
    return canvas->canvas.image();
}

std::optional<Surface> inlineWordMotionImage(const Request& r, const TextMotion& m) {
    const auto frame = TitleFrameRasterizer::inlineFrame(r, r.box);
    const auto tokens = TitleTimingMap::titleTokens(r.content);
    const auto cues = TitleTimingMap::wordCues(tokens, r.clip);
    const RestingLook look = restingLookOf(r.style);
    const std::int64_t f = r.localFrame();
    const double fs = r.fontSize;
    const bool roomy = m.plateFit == TextMotion::PlateFit::roomy;
    return renderTreated(frame, [&](std::size_t index) -> std::optional<WordTreatment> {
        std::string text;
        for (const auto& w : frame.layout.words)
            if (w.tokenIndex == index) text = w.text;
        const WordTreatment resting = restingTreatment(look, text);
        if (index >= cues.size()) return resting;
        const WordMotionState state =
            wordMotionState(m, cues[index].startFrame, cues[index].endFrame, f, hasCues(r.clip), r.style.color);
        if (state.opacity <= 0.001) return std::nullopt;
        WordTreatment t;
        t.opacity = state.opacity;
        t.scale = state.scale;
        t.pivotsAtGlyphCentre = true;
        t.verticalOffset = state.rise;
        if (state.color == r.style.color) {
            t.foreground = resting.foreground;
            t.gradient = resting.gradient;
        } else {
            t.foreground = state.color;
        }
        if (state.hasPlate) {
            t.plate = state.plateColor;
            t.plate->a = state.plateOpacity;
        }
        t.plateRadius = fs * (roomy ? 0.12 : 0.2);
        t.plateAroundGlyphs = true;
        const double vertical = fs * (roomy ? 0.1 : 0.04), horizontal = fs * (roomy ? 0.18 : 0.12);
        t.plateOutset = {vertical, horizontal, vertical, horizontal};
        return t;
    });
}

} // namespace klavora::editor::titles
