#pragma once
// The look keys titles_add and text_edit share: style keys read into a TextStyle patch, live-word
// keys into a TextMotion patch, and the motion keys (animation, highlightColor). Every reader checks
// its key and refuses with the argument path before anything changes; writers apply only what was sent.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/TextMotion.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor::AgentTextStyleArguments {

struct TextStylePatch {
    std::optional<std::string> fontName;
    std::optional<double> fontSize;
    std::optional<bool> isBold, isItalic;
    std::optional<TextStyle::RGBA> color;
    std::optional<TextStyle::Alignment> alignment;
    std::optional<TextStyle::RGBA> borderColor, backgroundColor;
    std::optional<std::int64_t> fontWeight;
    std::optional<double> letterSpacing, lineHeight;
    std::optional<TextStyle::TextCase> textCase;  // none sent as "none"
    bool textCaseSent = false;
    std::optional<double> borderWidth;
    std::optional<std::vector<TextStyle::Shadow>> textShadow;
    std::optional<TextStyle::Insets> backgroundPadding;
    std::optional<double> backgroundRadius;
    std::optional<TextStyle::RGBA> backgroundBorderColor;
    std::optional<double> backgroundBorderWidth;
    std::optional<std::vector<TextStyle::RGBA>> gradient;
    std::optional<std::vector<std::string>> emphasisWords;
    std::optional<TextStyle::RGBA> emphasisColor;
    std::optional<double> wrapWidth;
    std::optional<bool> outlineOutside;

    bool hasKeys() const;
    bool touchesLayout() const;
};

// A colour that may be cleared ("none" or "transparent").
struct ClearableColor {
    std::optional<TextStyle::RGBA> color;
};

struct LiveWordPatch {
    std::optional<ClearableColor> activeBackgroundColor;
    std::optional<TextStyle::Insets> activePadding;
    std::optional<double> activeRadius, activeScale, popAmount;
    std::optional<bool> phraseFade, highlightSpoken;
    std::optional<ClearableColor> upcomingColor;
    std::optional<bool> oneWord;
    std::optional<TextMotion::PlateShape> highlightShape;
    std::optional<double> highlightTilt;

    bool hasKeys() const;
};

// "animation" and "highlightColor": none when no animation was sent, an empty motion for "none"/"off".
struct MotionChoice {
    bool sent = false;
    std::optional<TextMotion> motion;
};

const std::vector<std::string>& styleKeys();
const std::vector<std::string>& liveWordKeys();

TextStylePatch readTextStylePatch(const ToolArgs& arguments, const std::string& path);
LiveWordPatch readLiveWordPatch(const ToolArgs& arguments, const std::string& path);
MotionChoice readMotion(const ToolArgs& arguments, const std::string& path, double fps);
std::optional<TextStyle::Insets> readCSSInsets(const ToolArgs& arguments, const std::string& key, const std::string& path);
std::optional<bool> readStrictBool(const ToolArgs& arguments, const std::string& key, const std::string& path);

void applyTextStylePatch(const TextStylePatch& patch, TextStyle& style);
void applyLiveWordPatch(const LiveWordPatch& patch, TextMotion& motion);

}  // namespace klavora::editor::AgentTextStyleArguments
