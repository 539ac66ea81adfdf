#pragma once
// Word-by-word layout of a decorated title or caption: each word measured in its own size (the live
// word may be larger and padded), set in lines within a width, the typed line breaks kept, lines
// aligned and, for right-to-left text, ordered from the right. Coordinates are pixels, top-left
// origin, relative to the block's content origin.

#include "KlavoraEditor/core/model/TextStyle.h"
#include "KlavoraEditor/core/text/TextTokens.h"
#include "KlavoraEditor/engine/titles/TextDrawing.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace klavora::editor::titles {

struct CaptionInlineLayout {
    struct WordOverride {
        double scale = 1;
        TextStyle::Insets padding;  // canvas points
    };
    struct Word {
        std::size_t tokenIndex = 0;
        std::string text;
        FontDescription font;
        double fontSize = 0;
        bool syntheticBold = false;
        bool syntheticItalic = false;
        TextStyle::Insets padding;  // pixels
        double textWidth = 0;
        double ascent = 0;
        double descent = 0;
        double leadingAbove = 0;
        double leadingBelow = 0;
        double x = 0;         // left of the word's padded box
        double baseline = 0;  // of the word's line
    };
    struct Request {
        std::vector<std::string> tokens;
        TextTokens::LineBreaks lineBreaks;
        TextStyle style;
        double fontSize = 0;       // pixels
        double letterSpacing = 0;  // pixels
        double maxLineWidth = std::numeric_limits<double>::infinity();
        std::map<std::size_t, WordOverride> overrides;
    };

    std::vector<Word> words;
    int lines = 0;
    double contentWidth = 0;
    double contentHeight = 0;
    TextStyle::Insets boxInsets;  // pixels

    // Never fails; `pointScale` is pixels per canvas point.
    static CaptionInlineLayout layOut(const Request& request, double pointScale);
};

} // namespace klavora::editor::titles
