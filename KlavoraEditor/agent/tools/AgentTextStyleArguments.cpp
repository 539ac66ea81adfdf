#include "KlavoraEditor/agent/tools/AgentTextStyleArguments.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/core/text/CaptionCSS.h"
#include "KlavoraEditor/core/text/TextStyleOperations.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace klavora::editor::AgentTextStyleArguments {
namespace {

using Json = nlohmann::json;

TextStyle::RGBA rgbaOf(const ToolColor& c) { return {c.red, c.green, c.blue, c.alpha}; }

std::optional<TextStyle::RGBA> strictColor(const ToolArgs& arguments, const std::string& key, const std::string& label) {
    auto color = toolArgumentHexColor(toolArgumentOptionalString(key, arguments), label);
    return color ? std::optional(rgbaOf(*color)) : std::nullopt;
}

// A hex colour, or "none"/"transparent" as a clear one.
std::optional<TextStyle::RGBA> clearableColor(const ToolArgs& arguments, const std::string& key, const std::string& path) {
    auto text = toolArgumentOptionalString(key, arguments);
    if (text && (*text == "none" || *text == "transparent")) return TextStyle::RGBA{0, 0, 0, 0};
    return strictColor(arguments, key, path + "." + key);
}

// A finite number within [low, high]; refused with "<path>.<key> takes <low> to <high>." otherwise.
std::optional<double> boundedNumber(const ToolArgs& arguments, const std::string& key, const std::string& path, double low,
                                    double high) {
    auto value = toolArgumentFiniteNumber(key, arguments, path + "." + key);
    if (value && !(*value >= low && *value <= high))
        throw ToolRefusal(path + "." + key + " takes " + numberText(low) + " to " + numberText(high) + ".");
    return value;
}

// Sent: a colour, or a clear one (none when "none" or "transparent").
std::optional<ClearableColor> clearableMotionColor(const ToolArgs& arguments, const std::string& key, const std::string& path) {
    auto color = clearableColor(arguments, key, path);
    if (!color) return std::nullopt;
    return ClearableColor{color->a > 0 ? color : std::nullopt};
}

std::optional<std::vector<TextStyle::RGBA>> readGradient(const ToolArgs& arguments, const std::string& path) {
    auto it = arguments.find("gradient");
    if (it == arguments.end()) return std::nullopt;
    if (it->is_string() && it->get<std::string>() == "none") return std::vector<TextStyle::RGBA>{};
    if (!it->is_array() || it->size() < 2 || it->size() > 4)
        throw ToolRefusal(path + ".gradient takes 2 to 4 hex colors, top to bottom, or 'none'.");
    std::vector<TextStyle::RGBA> colors;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const std::string label = path + ".gradient[" + std::to_string(i) + "]";
        if (!(*it)[i].is_string()) throw ToolRefusal(label + " is not a hex color.");
        colors.push_back(rgbaOf(*toolArgumentHexColor((*it)[i].get<std::string>(), label)));
    }
    return colors;
}

std::optional<std::vector<std::string>> readEmphasisWords(const ToolArgs& arguments, const std::string& path) {
    auto it = arguments.find("emphasisWords");
    if (it == arguments.end()) return std::nullopt;
    if (!it->is_array() || it->size() > 200) throw ToolRefusal(path + ".emphasisWords takes an array of up to 200 words.");
    std::vector<std::string> words;
    for (std::size_t i = 0; i < it->size(); ++i) {
        const auto& value = (*it)[i];
        std::string word = value.is_string() ? value.get<std::string>() : std::string();
        const auto first = word.find_first_not_of(" \t\r\n");
        word = first == std::string::npos ? "" : word.substr(first, word.find_last_not_of(" \t\r\n") - first + 1);
        // Letters of other scripts are bytes above 0x7F.
        const bool hasWordCharacter = std::any_of(word.begin(), word.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        });
        if (!value.is_string() || !hasWordCharacter || klavora::utf8::count_chars(word) > 100)
            throw ToolRefusal(path + ".emphasisWords[" + std::to_string(i) + "] takes one word of up to 100 characters.");
        words.push_back(std::move(word));
    }
    return words;
}

const std::map<std::string, TextMotion::Preset>& presetAliases() {
    using P = TextMotion::Preset;
    static const std::map<std::string, P> aliases = {{"popIn", P::scaleIn},       {"slideUp", P::rise},
                                                     {"typewriter", P::typeOn},   {"wordReveal", P::wordFade},
                                                     {"wordSlide", P::wordRise},  {"highlightPop", P::wordColor},
                                                     {"highlightBlock", P::wordBox}};
    return aliases;
}

std::int64_t framesPerWord(TextMotion::Preset preset, double fps) {
    using P = TextMotion::Preset;
    const double rate = fps < 2 ? 1 : fps;
    switch (preset) {
    case P::liveWord: return motionDefaultHoldFrames(rate);
    case P::wordColor:
    case P::wordBox: return scaledFrameCount(rate, 0.1);
    case P::wordFade:
    case P::wordRise:
    case P::wordPop:
    case P::wordCycle: return scaledFrameCount(rate, 0.25);
    case P::scrollUp: return 6;
    default: return scaledFrameCount(rate, 0.5);
    }
}

}  // namespace

const std::vector<std::string>& styleKeys() {
    static const std::vector<std::string> keys = {
        "fontName", "fontSize", "isBold", "isItalic", "color", "alignment", "borderColor", "backgroundColor",
        "fontWeight", "letterSpacing", "lineHeight", "textCase", "borderWidth", "textShadow", "backgroundPadding",
        "backgroundRadius", "backgroundBorderColor", "backgroundBorderWidth", "gradient", "emphasisWords", "emphasisColor",
        "wrapWidth", "outlineOutside"};
    return keys;
}

const std::vector<std::string>& liveWordKeys() {
    static const std::vector<std::string> keys = {"activeBackgroundColor", "activePadding", "activeRadius", "activeScale",
                                                  "popAmount", "phraseFade", "highlightSpoken", "upcomingColor", "oneWord",
                                                  "highlightShape", "highlightTilt"};
    return keys;
}

std::optional<bool> readStrictBool(const ToolArgs& arguments, const std::string& key, const std::string& path) {
    auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    if (!it->is_boolean()) throw ToolRefusal(path + "." + key + " takes true or false.");
    return it->get<bool>();
}

std::optional<TextStyle::Insets> readCSSInsets(const ToolArgs& arguments, const std::string& key, const std::string& path) {
    auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    const std::string shape = path + "." + key + " takes one number, or 1 to 4 numbers in CSS order (top, right, bottom, left).";
    std::vector<double> values;
    if (it->is_array()) {
        if (it->empty() || it->size() > 4) throw ToolRefusal(shape);
        for (const auto& element : *it) {
            if (!element.is_number() || !std::isfinite(element.get<double>())) throw ToolRefusal(shape);
            values.push_back(element.get<double>());
        }
    } else {
        auto single = toolArgumentOptionalNumber(key, arguments);
        if (!single || !std::isfinite(*single)) throw ToolRefusal(shape);
        values.push_back(*single);
    }
    for (double v : values)
        if (!(v >= 0 && v <= 2000)) throw ToolRefusal(path + "." + key + ": each value takes 0 to 2000.0 points.");
    switch (values.size()) {
    case 1: return TextStyle::Insets{values[0], values[0], values[0], values[0]};
    case 2: return TextStyle::Insets{values[0], values[1], values[0], values[1]};
    case 3: return TextStyle::Insets{values[0], values[1], values[2], values[1]};
    default: return TextStyle::Insets{values[0], values[1], values[2], values[3]};
    }
}

TextStylePatch readTextStylePatch(const ToolArgs& a, const std::string& path) {
    TextStylePatch p;
    if (auto size = toolArgumentFiniteNumber("fontSize", a, path + ".fontSize")) {
        if (*size < 12 || *size > 300)
            throw ToolRefusal(path + ".fontSize is " + numberText(*size) + "; it takes 12.0 to 300.0 canvas points.");
        p.fontSize = size;
    }
    p.color = strictColor(a, "color", path + ".color");
    p.borderColor = clearableColor(a, "borderColor", path);
    p.backgroundColor = clearableColor(a, "backgroundColor", path);
    p.fontName = toolArgumentOptionalString("fontName", a);
    p.isBold = toolArgumentOptionalBool("isBold", a);
    p.isItalic = toolArgumentOptionalBool("isItalic", a);
    if (auto alignment = toolArgumentAlignment(toolArgumentOptionalString("alignment", a), path))
        p.alignment = static_cast<TextStyle::Alignment>(static_cast<int>(*alignment));
    if (auto weight = toolArgumentInt("fontWeight", a, path + ".fontWeight")) {
        if (*weight < 1 || *weight > 1000) throw ToolRefusal(path + ".fontWeight takes 1 to 1000; 400 is regular and 700 bold.");
        p.fontWeight = weight;
    }
    p.letterSpacing = boundedNumber(a, "letterSpacing", path, -500, 500);
    p.lineHeight = boundedNumber(a, "lineHeight", path, 0.1, 10);
    p.borderWidth = boundedNumber(a, "borderWidth", path, 0, 500);
    if (auto textCase = toolArgumentOptionalString("textCase", a)) {
        static const std::map<std::string, TextStyle::TextCase> cases = {{"none", TextStyle::TextCase::none},
                                                                         {"upper", TextStyle::TextCase::upper},
                                                                         {"lower", TextStyle::TextCase::lower},
                                                                         {"capitalize", TextStyle::TextCase::capitalize}};
        if (auto found = cases.find(*textCase); found != cases.end()) {
            p.textCase = found->second;
            p.textCaseSent = true;
        } else if (*textCase != "auto") {
            throw ToolRefusal(path + ".textCase '" + *textCase + "' is not one of: auto, none, upper, lower, capitalize.");
        }
    }
    if (auto shadow = toolArgumentOptionalString("textShadow", a)) {
        try {
            p.textShadow = CaptionCSS::textShadows(*shadow);
        } catch (CaptionCSS::TextShadowProblem problem) {
            if (problem == CaptionCSS::TextShadowProblem::tooMany)
                throw ToolRefusal(path + ".textShadow holds more than 32 layers, the most a text keeps.");
            if (problem == CaptionCSS::TextShadowProblem::outOfRange)
                throw ToolRefusal(path + ".textShadow: each offset takes -16384.0 to 16384.0 points, and each blur 0 to 16384.0.");
            throw ToolRefusal(path + ".textShadow '" + *shadow + "' does not read as a CSS text-shadow list. Send comma-separated "
                              "layers such as '2px 2px 4px rgba(0,0,0,0.8)', or 'none'.");
        }
    }
    p.backgroundPadding = readCSSInsets(a, "backgroundPadding", path);
    p.backgroundRadius = boundedNumber(a, "backgroundRadius", path, 0, 2000);
    p.backgroundBorderColor = clearableColor(a, "backgroundBorderColor", path);
    p.backgroundBorderWidth = boundedNumber(a, "backgroundBorderWidth", path, 0, 500);
    p.gradient = readGradient(a, path);
    p.emphasisWords = readEmphasisWords(a, path);
    p.emphasisColor = strictColor(a, "emphasisColor", path + ".emphasisColor");
    if (auto wrap = toolArgumentFiniteNumber("wrapWidth", a, path + ".wrapWidth")) {
        if (!(*wrap == 0 || (*wrap >= 0.2 && *wrap <= 1)))
            throw ToolRefusal(path + ".wrapWidth takes 0 for a single line, or 0.2 to 1 of the frame's width.");
        p.wrapWidth = wrap;
    }
    p.outlineOutside = readStrictBool(a, "outlineOutside", path);
    return p;
}

bool TextStylePatch::hasKeys() const {
    return fontName || fontSize || isBold || isItalic || color || alignment || borderColor || backgroundColor || fontWeight ||
           letterSpacing || lineHeight || textCaseSent || borderWidth || textShadow || backgroundPadding || backgroundRadius ||
           backgroundBorderColor || backgroundBorderWidth || gradient || emphasisWords || emphasisColor || wrapWidth ||
           outlineOutside;
}

bool TextStylePatch::touchesLayout() const {
    return fontName || fontSize || fontWeight || letterSpacing || lineHeight || textCaseSent || backgroundPadding ||
           backgroundBorderWidth || wrapWidth || isBold || isItalic;
}

void applyTextStylePatch(const TextStylePatch& p, TextStyle& style) {
    if (p.fontName) style.fontName = *p.fontName;
    if (p.fontSize) style.fontSize = *p.fontSize;
    if (p.isBold) style.isBold = *p.isBold;
    if (p.isItalic) style.isItalic = *p.isItalic;
    if (p.color) style.color = *p.color;
    if (p.alignment) style.alignment = *p.alignment;
    if (p.borderColor) {
        const bool visible = p.borderColor->a > 0;
        if (visible) {
            style.border.color = *p.borderColor;
            if (style.borderWidth && *style.borderWidth <= 0) style.borderWidth.reset();
        }
        style.border.enabled = visible;
    }
    if (p.backgroundColor) {
        if (p.backgroundColor->a > 0) style.background.color = *p.backgroundColor;
        style.background.enabled = p.backgroundColor->a > 0;
    }
    if (p.fontWeight) {
        style.fontWeight = *p.fontWeight;
        style.isBold = *p.fontWeight >= 600;
    } else if (p.isBold && style.fontWeight) {
        if (!*p.isBold)
            style.fontWeight = 400;
        else if (*style.fontWeight <= 700)
            style.fontWeight = 700;
    }
    if (p.letterSpacing) style.letterSpacing = *p.letterSpacing;
    if (p.lineHeight) style.lineHeight = *p.lineHeight;
    if (p.textCaseSent) {
        if (*p.textCase == TextStyle::TextCase::none)
            style.textCase.reset();
        else
            style.textCase = *p.textCase;
    }
    if (p.borderWidth) {
        style.borderWidth = *p.borderWidth;
        if (*p.borderWidth > 0 && !(p.borderColor && p.borderColor->a <= 0)) style.border.enabled = true;
        if (*p.borderWidth <= 0) style.border.enabled = false;
    }
    if (p.textShadow) {
        style.shadows = *p.textShadow;
        style.shadow = TextStyle::Shadow{false, {0, 0, 0, 0.6}, 0, -2, 6};
    }
    if (p.backgroundPadding || p.backgroundRadius || p.backgroundBorderColor || p.backgroundBorderWidth) {
        TextStyle::Box box = style.box.value_or(TextStyle::Box{});
        if (p.backgroundPadding) box.padding = *p.backgroundPadding;
        if (p.backgroundRadius) box.cornerRadius = *p.backgroundRadius;
        if (p.backgroundBorderColor) box.borderColor = *p.backgroundBorderColor;
        if (p.backgroundBorderWidth) box.borderWidth = *p.backgroundBorderWidth;
        if (p.backgroundBorderColor && !p.backgroundBorderWidth && box.borderWidth == 0) box.borderWidth = 3;
        style.box = box;
    }
    if (p.gradient) {
        if (p.gradient->empty())
            style.fillGradient.reset();
        else
            style.fillGradient = *p.gradient;
    }
    if (p.emphasisWords) {
        setEmphasisWords(style, p.emphasisWords->empty() ? std::nullopt : p.emphasisWords);
        if (!p.emphasisWords->empty() && !style.emphasisColor) style.emphasisColor = TextStyle::RGBA{1.0, 0.839, 0.039, 1};
    }
    if (p.emphasisColor) style.emphasisColor = *p.emphasisColor;
    if (p.wrapWidth) {
        if (*p.wrapWidth == 0)
            style.wrapWidth.reset();
        else
            style.wrapWidth = *p.wrapWidth;
    }
    if (p.outlineOutside) {
        if (*p.outlineOutside)
            style.outlineOutside = true;
        else
            style.outlineOutside.reset();
    }
}

LiveWordPatch readLiveWordPatch(const ToolArgs& a, const std::string& path) {
    LiveWordPatch p;
    p.activeBackgroundColor = clearableMotionColor(a, "activeBackgroundColor", path);
    p.activePadding = readCSSInsets(a, "activePadding", path);
    p.activeRadius = boundedNumber(a, "activeRadius", path, 0, 2000);
    p.activeScale = boundedNumber(a, "activeScale", path, 0.25, 4);
    p.popAmount = boundedNumber(a, "popAmount", path, 0, 1);
    p.phraseFade = readStrictBool(a, "phraseFade", path);
    p.highlightSpoken = readStrictBool(a, "highlightSpoken", path);
    p.upcomingColor = clearableMotionColor(a, "upcomingColor", path);
    p.oneWord = readStrictBool(a, "oneWord", path);
    if (auto shape = toolArgumentOptionalString("highlightShape", a)) {
        if (*shape == "box")
            p.highlightShape = TextMotion::PlateShape::box;
        else if (*shape == "underline")
            p.highlightShape = TextMotion::PlateShape::underline;
        else
            throw ToolRefusal(path + ".highlightShape '" + *shape + "' is not one of: box, underline.");
    }
    p.highlightTilt = boundedNumber(a, "highlightTilt", path, -30, 30);
    return p;
}

bool LiveWordPatch::hasKeys() const {
    return activeBackgroundColor || activePadding || activeRadius || activeScale || popAmount || phraseFade ||
           highlightSpoken || upcomingColor || oneWord || highlightShape || highlightTilt;
}

void applyLiveWordPatch(const LiveWordPatch& p, TextMotion& m) {
    const auto unsetAt = [](auto& field, auto value, auto rest) {
        if (value == rest)
            field.reset();
        else
            field = value;
    };
    if (p.activeBackgroundColor) m.activeFill = p.activeBackgroundColor->color;
    if (p.activePadding) {
        const auto& i = *p.activePadding;
        if (i.top == 0 && i.right == 0 && i.bottom == 0 && i.left == 0)
            m.activePadding.reset();
        else
            m.activePadding = i;
    }
    if (p.activeRadius) unsetAt(m.activeCornerRadius, *p.activeRadius, 0.0);
    if (p.activeScale) unsetAt(m.activeScale, *p.activeScale, 1.0);
    if (p.popAmount) unsetAt(m.popAmount, *p.popAmount, 0.12);
    if (p.phraseFade) unsetAt(m.phraseFade, *p.phraseFade, true);
    if (p.highlightSpoken) unsetAt(m.keepsSpoken, *p.highlightSpoken, false);
    if (p.upcomingColor) m.upcomingColor = p.upcomingColor->color;
    if (p.oneWord) unsetAt(m.oneWord, *p.oneWord, false);
    if (p.highlightShape) unsetAt(m.plateShape, *p.highlightShape, TextMotion::PlateShape::box);
    if (p.highlightTilt) unsetAt(m.plateTilt, *p.highlightTilt, 0.0);
}

MotionChoice readMotion(const ToolArgs& a, const std::string& path, double fps) {
    MotionChoice choice;
    const auto highlight = strictColor(a, "highlightColor", path);
    auto name = toolArgumentOptionalString("animation", a);
    if (!name) {
        if (highlight) {
            choice.motion = TextMotion{};
            choice.motion->highlight = highlight;
        }
        return choice;
    }
    choice.sent = true;
    if (*name == "none" || *name == "off") return choice;
    auto preset = presetFromRawValue(*name);
    if (!preset)
        if (auto alias = presetAliases().find(*name); alias != presetAliases().end()) preset = alias->second;
    if (!preset) {
        std::string names;
        for (const auto& raw : presetRawValues()) names += (names.empty() ? "" : ", ") + raw;
        throw ToolRefusal(path + ".animation '" + *name + "' is not one of: " + names + ".");
    }
    choice.motion = makeTextMotion(*preset, framesPerWord(*preset, fps), highlight);
    return choice;
}

}  // namespace klavora::editor::AgentTextStyleArguments
