#pragma once
// Draws a word-by-word laid-out title or caption: the plate behind the block and its border, the
// style's text shadows, and every word with its own treatment (opacity, scale, rise, colour or
// gradient, a plate or bar behind it, characters revealed so far, a caret).

#include "KlavoraEditor/engine/titles/CaptionInlineLayout.h"
#include "KlavoraEditor/engine/titles/TitleCanvas.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::titles {

struct CaptionInlineFrame {
    RectF clipRect;  // pixels, top-left origin
    double width = 0;
    double height = 0;
    TextStyle style;
    CaptionInlineLayout layout;
    double pointScale = 1;  // pixels per canvas point
    double opacity = 1;
};

struct WordTreatment {
    double opacity = 1;
    double scale = 1;
    bool pivotsAtGlyphCentre = false;
    double verticalOffset = 0;  // in font sizes, downward
    TextStyle::RGBA foreground{1, 1, 1, 1};
    std::optional<TextStyle::RGBA> plate;
    double plateRadius = 0;
    bool plateAroundGlyphs = false;
    TextStyle::Insets plateOutset;
    bool plateUnderline = false;
    double plateTilt = 0;  // degrees
    std::optional<std::vector<TextStyle::RGBA>> gradient;
    std::optional<int> revealedCharacters;
    bool showsCaret = false;
};

// How a word looks at rest: power words (by key) in the emphasis colour, others in the style colour
// with its gradient.
struct RestingLook {
    TextStyle style;
    std::set<std::string> powerWords;
    WordTreatment treatment(const std::string& word) const;
};
RestingLook restingLookOf(const TextStyle& style);

// The laid-out block placed in the clip rectangle by the style's alignment and vertical anchor.
RectF blockRect(const CaptionInlineFrame& frame);
// Every word through `treatment` (by token index); nothing when no canvas can be made.
std::optional<Surface> renderTreated(const CaptionInlineFrame& frame,
                                     const std::function<std::optional<WordTreatment>(std::size_t)>& treatment);
std::optional<Surface> renderResting(const CaptionInlineFrame& frame, const RestingLook& look);
// Words before `current` whole, `current` up to `revealed` characters, later words not at all; the
// caret on the word at `caretIndex` when it shows.
std::optional<Surface> renderTyping(const CaptionInlineFrame& frame, const RestingLook& look, std::size_t current,
                                    int revealed, bool caret, std::size_t caretIndex);

// One word at the block's content origin.
void drawWord(cairo_t* cr, const CaptionInlineLayout::Word& word, const WordTreatment& treatment,
              const TextStyle& style, double originX, double originY, double letterSpacing, double k);
// The style's text shadows of the given words, under what is drawn next.
void drawTextShadows(cairo_t* cr, int width, int height, const CaptionInlineFrame& frame, double originX,
                     double originY, const std::vector<std::pair<const CaptionInlineLayout::Word*, WordTreatment>>& words);
// The background plate and box border around the block.
void drawBlockPlate(cairo_t* cr, const CaptionInlineFrame& frame, const RectF& block);

} // namespace klavora::editor::titles
