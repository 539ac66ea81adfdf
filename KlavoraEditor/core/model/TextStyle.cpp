#include "KlavoraEditor/core/model/TextStyle.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "platform/graphics/fonts.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace klavora::editor {

using namespace jsonfields;

namespace {

constexpr std::array kAlignments{TextStyle::Alignment::left, TextStyle::Alignment::center,
                                 TextStyle::Alignment::right};
constexpr std::array kTextCases{TextStyle::TextCase::none, TextStyle::TextCase::upper, TextStyle::TextCase::lower,
                                TextStyle::TextCase::capitalize};
constexpr std::array kAnchors{TextStyle::VerticalAnchor::top, TextStyle::VerticalAnchor::center,
                              TextStyle::VerticalAnchor::bottom};
using Target = TextStyle::SecondaryLineStyle::Target;
constexpr std::array kTargets{Target::first, Target::last};

std::string_view alignmentString(TextStyle::Alignment a) {
    switch (a) {
    case TextStyle::Alignment::left: return "left";
    case TextStyle::Alignment::center: return "center";
    case TextStyle::Alignment::right: return "right";
    }
    return "center";
}

std::string_view targetString(Target t) { return t == Target::first ? "first" : "last"; }

// A range check of a key, with the failure on that key: "<key> must be between <lower> and <upper>".
void checkRange(std::string_view key, double value, double lower, double upper, std::string_view lowerText,
                std::string_view upperText) {
    if (!(value >= lower && value <= upper)) {
        throw DecodingError(std::string(key), std::string(key) + " must be between " + std::string(lowerText) +
                                                  " and " + std::string(upperText));
    }
}

bool unit(double v) { return v >= 0 && v <= 1; }

TextStyle::RGBA readColor(const Json& value) {
    const Json& obj = object(value);
    TextStyle::RGBA c;
    // Early editor builds wrote the power-word colour with spelled-out keys; such projects still open.
    const bool spelled = find(obj, "r") == nullptr && find(obj, "red") != nullptr;
    c.r = required(obj, spelled ? "red" : "r", asDouble);
    c.g = required(obj, spelled ? "green" : "g", asDouble);
    c.b = required(obj, spelled ? "blue" : "b", asDouble);
    c.a = required(obj, spelled ? "alpha" : "a", asDouble);
    if (!unit(c.r) || !unit(c.g) || !unit(c.b) || !unit(c.a)) fail("RGBA components must be between 0 and 1");
    return c;
}

TextStyle::Shadow readShadow(const Json& value) {
    const Json& obj = object(value);
    TextStyle::Shadow s;
    s.enabled = orDefaultNullable(obj, "enabled", s.enabled, asBool);
    s.color = orDefaultNullable(obj, "color", s.color, readColor);
    s.offsetX = orDefaultNullable(obj, "offsetX", s.offsetX, asDouble);
    s.offsetY = orDefaultNullable(obj, "offsetY", s.offsetY, asDouble);
    s.blur = orDefaultNullable(obj, "blur", s.blur, asDouble);
    constexpr double kLimit = 16384;
    if (!(std::abs(s.offsetX) <= kLimit && std::abs(s.offsetY) <= kLimit && s.blur >= 0 && s.blur <= kLimit))
        fail("shadow geometry is outside the supported range");
    return s;
}

TextStyle::Fill readFill(const Json& value) {
    const Json& obj = object(value);
    return {required(obj, "enabled", asBool), required(obj, "color", readColor)};
}

TextStyle::Insets readInsets(const Json& value) {
    const Json& obj = object(value);
    return {required(obj, "top", asDouble), required(obj, "right", asDouble), required(obj, "bottom", asDouble),
            required(obj, "left", asDouble)};
}

TextStyle::Box readBox(const Json& value) {
    const Json& obj = object(value);
    TextStyle::Box box{required(obj, "padding", readInsets), required(obj, "cornerRadius", asDouble),
                       required(obj, "borderWidth", asDouble), required(obj, "borderColor", readColor)};
    auto side = [](double v) { return v >= 0 && v <= 2000; };
    const auto& p = box.padding;
    if (!side(p.top) || !side(p.right) || !side(p.bottom) || !side(p.left) || !side(box.cornerRadius) ||
        !(box.borderWidth >= 0 && box.borderWidth <= 500))
        fail("box padding, cornerRadius or borderWidth is outside the supported range");
    return box;
}

TextStyle::SecondaryLineStyle readSecondary(const Json& value) {
    const Json& obj = object(value);
    TextStyle::SecondaryLineStyle s;
    s.target = required(obj, "target", [](const Json& v) { return readEnum(v, kTargets, targetString, "line target"); });
    s.relativeSize = required(obj, "relativeSize", asDouble);
    s.isBold = optional<bool>(obj, "isBold", true, asBool);
    s.isItalic = optional<bool>(obj, "isItalic", true, asBool);
    s.color = optional<TextStyle::RGBA>(obj, "color", true, readColor);
    s.spacingBeforeEm = required(obj, "spacingBeforeEm", asDouble);
    return s;
}

template <class T, class F>
std::optional<T> present(const Json& obj, std::string_view key, F&& read) {
    return optional<T>(obj, key, true, std::forward<F>(read));
}

std::optional<double> rangedNumber(const Json& obj, std::string_view key, double lower, double upper,
                                   std::string_view lowerText, std::string_view upperText) {
    auto value = present<double>(obj, key, asDouble);
    if (value) checkRange(key, *value, lower, upper, lowerText, upperText);
    return value;
}

// Traits of the named font, as the platform's font lookup reports them (both false when unknown).
std::pair<bool, bool> fontTraits(const std::string& name) {
    const auto resolved = platform::graphics::resolve_font_name(name);
    if (!resolved.installed && !resolved.styled) return {false, false};
    return {resolved.css_weight >= 700, resolved.italic};
}

// Hashing: 64-bit FNV-1a over the fields' bytes.
class Hasher {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value_ = (value_ ^ p[i]) * 0x100000001b3ULL;
    }
    void number(double v) {
        const double normal = v == 0 ? 0.0 : v;
        const auto bits = std::bit_cast<std::uint64_t>(normal);
        bytes(&bits, sizeof bits);
    }
    void integer(std::int64_t v) { bytes(&v, sizeof v); }
    void flag(bool v) { integer(v ? 1 : 0); }
    void text(std::string_view s) {
        integer(static_cast<std::int64_t>(s.size()));
        bytes(s.data(), s.size());
    }
    void color(const TextStyle::RGBA& c) {
        number(c.r), number(c.g), number(c.b), number(c.a);
    }
    template <class T, class F>
    void optionalValue(const std::optional<T>& v, F&& each) {
        flag(v.has_value());
        if (v) each(*v);
    }
    template <class T, class F>
    void list(const std::vector<T>& items, F&& each) {
        integer(static_cast<std::int64_t>(items.size()));
        for (const T& item : items) each(item);
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

void hashShadow(Hasher& h, const TextStyle::Shadow& s) {
    h.flag(s.enabled);
    h.color(s.color);
    h.number(s.offsetX), h.number(s.offsetY), h.number(s.blur);
}

Json colorJson(const TextStyle::RGBA& c) {
    return Json{{"r", finite(c.r, "colour red")},
                {"g", finite(c.g, "colour green")},
                {"b", finite(c.b, "colour blue")},
                {"a", finite(c.a, "colour alpha")}};
}

Json shadowJson(const TextStyle::Shadow& s) {
    return Json{{"enabled", s.enabled},
                {"color", colorJson(s.color)},
                {"offsetX", finite(s.offsetX, "shadow offsetX")},
                {"offsetY", finite(s.offsetY, "shadow offsetY")},
                {"blur", finite(s.blur, "shadow blur")}};
}

Json fillJson(const TextStyle::Fill& f) { return Json{{"enabled", f.enabled}, {"color", colorJson(f.color)}}; }

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<TextStyle::RGBA> rgbaFromHex(std::string_view text) {
    std::string s = trimWhitespaceAndNewlines(text);
    if (!s.empty() && s.front() == '#') s.erase(0, 1);
    const std::size_t n = s.size();
    if (n != 3 && n != 6 && n != 8) return std::nullopt;
    const std::size_t width = n == 3 ? 1 : 2;
    double parts[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < n / width; ++i) {
        const int hi = hexDigit(s[i * width]);
        const int lo = width == 1 ? hi : hexDigit(s[i * width + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        parts[i] = (hi * 16 + lo) / 255.0;
    }
    return TextStyle::RGBA{parts[0], parts[1], parts[2], parts[3]};
}

std::string_view textCaseString(TextStyle::TextCase textCase) {
    switch (textCase) {
    case TextStyle::TextCase::none: return "none";
    case TextStyle::TextCase::upper: return "upper";
    case TextStyle::TextCase::lower: return "lower";
    case TextStyle::TextCase::capitalize: return "capitalize";
    }
    return "none";
}

std::string_view verticalAnchorString(TextStyle::VerticalAnchor anchor) {
    switch (anchor) {
    case TextStyle::VerticalAnchor::top: return "top";
    case TextStyle::VerticalAnchor::center: return "center";
    case TextStyle::VerticalAnchor::bottom: return "bottom";
    }
    return "center";
}

std::uint64_t TextStyle::hash() const {
    Hasher h;
    h.text(fontName);
    h.number(fontSize), h.number(fontScale);
    h.flag(isBold), h.flag(isItalic);
    h.color(color);
    h.text(alignmentString(alignment));
    hashShadow(h, shadow);
    h.flag(background.enabled), h.color(background.color);
    h.flag(border.enabled), h.color(border.color);
    h.optionalValue(secondaryLineStyle, [&](const SecondaryLineStyle& s) {
        h.text(targetString(s.target));
        h.number(s.relativeSize);
        h.optionalValue(s.isBold, [&](bool v) { h.flag(v); });
        h.optionalValue(s.isItalic, [&](bool v) { h.flag(v); });
        h.optionalValue(s.color, [&](const RGBA& c) { h.color(c); });
        h.number(s.spacingBeforeEm);
    });
    h.optionalValue(fontWeight, [&](std::int64_t v) { h.integer(v); });
    h.optionalValue(letterSpacing, [&](double v) { h.number(v); });
    h.optionalValue(lineHeight, [&](double v) { h.number(v); });
    h.optionalValue(textCase, [&](TextCase v) { h.text(textCaseString(v)); });
    h.optionalValue(borderWidth, [&](double v) { h.number(v); });
    h.optionalValue(shadows, [&](const std::vector<Shadow>& list) { h.list(list, [&](const Shadow& s) { hashShadow(h, s); }); });
    h.optionalValue(box, [&](const Box& b) {
        h.number(b.padding.top), h.number(b.padding.right), h.number(b.padding.bottom), h.number(b.padding.left);
        h.number(b.cornerRadius), h.number(b.borderWidth);
        h.color(b.borderColor);
    });
    h.optionalValue(verticalAnchor, [&](VerticalAnchor v) { h.text(verticalAnchorString(v)); });
    h.optionalValue(captionStyleId, [&](const std::string& v) { h.text(v); });
    h.optionalValue(fillGradient, [&](const std::vector<RGBA>& list) { h.list(list, [&](const RGBA& c) { h.color(c); }); });
    h.optionalValue(emphasisWords,
                    [&](const std::vector<std::string>& list) { h.list(list, [&](const std::string& w) { h.text(w); }); });
    h.optionalValue(emphasisColor, [&](const RGBA& c) { h.color(c); });
    h.optionalValue(wrapWidth, [&](double v) { h.number(v); });
    h.optionalValue(outlineOutside, [&](bool v) { h.flag(v); });
    return h.value();
}

bool textStyleHasDecorations(const TextStyle& s) {
    if (s.secondaryLineStyle) return false;
    const bool cased = s.textCase && *s.textCase != TextStyle::TextCase::none;
    return s.fontWeight || s.letterSpacing || s.lineHeight || s.borderWidth || s.shadows || s.box || s.fillGradient ||
           s.emphasisWords || s.wrapWidth || s.outlineOutside || cased;
}

void to_json(nlohmann::json& out, const TextStyle::RGBA& color) { out = colorJson(color); }
void from_json(const nlohmann::json& in, TextStyle::RGBA& color) { color = readColor(in); }

void to_json(nlohmann::json& out, const TextStyle::Insets& i) {
    out = Json{{"top", finite(i.top, "insets top")},
               {"right", finite(i.right, "insets right")},
               {"bottom", finite(i.bottom, "insets bottom")},
               {"left", finite(i.left, "insets left")}};
}
void from_json(const nlohmann::json& in, TextStyle::Insets& insets) { insets = readInsets(in); }

void to_json(nlohmann::json& out, const TextStyle& s) {
    Json o{{"fontName", s.fontName},
           {"fontSize", finite(s.fontSize, "fontSize")},
           {"fontScale", finite(s.fontScale, "fontScale")},
           {"isBold", s.isBold},
           {"isItalic", s.isItalic},
           {"color", colorJson(s.color)},
           {"alignment", alignmentString(s.alignment)},
           {"shadow", shadowJson(s.shadow)},
           {"background", fillJson(s.background)},
           {"border", fillJson(s.border)}};
    if (const auto& l = s.secondaryLineStyle) {
        Json line{{"target", targetString(l->target)}, {"relativeSize", finite(l->relativeSize, "relativeSize")}};
        if (l->isBold) line["isBold"] = *l->isBold;
        if (l->isItalic) line["isItalic"] = *l->isItalic;
        if (l->color) line["color"] = colorJson(*l->color);
        line["spacingBeforeEm"] = finite(l->spacingBeforeEm, "spacingBeforeEm");
        o["secondaryLineStyle"] = std::move(line);
    }
    if (s.fontWeight) o["fontWeight"] = *s.fontWeight;
    if (s.letterSpacing) o["letterSpacing"] = finite(*s.letterSpacing, "letterSpacing");
    if (s.lineHeight) o["lineHeight"] = finite(*s.lineHeight, "lineHeight");
    if (s.textCase) o["textCase"] = textCaseString(*s.textCase);
    if (s.borderWidth) o["borderWidth"] = finite(*s.borderWidth, "borderWidth");
    if (s.shadows) {
        Json list = Json::array();
        for (const auto& shadow : *s.shadows) list.push_back(shadowJson(shadow));
        o["shadows"] = std::move(list);
    }
    if (s.box) {
        o["box"] = Json{{"padding", s.box->padding},
                        {"cornerRadius", finite(s.box->cornerRadius, "box cornerRadius")},
                        {"borderWidth", finite(s.box->borderWidth, "box borderWidth")},
                        {"borderColor", colorJson(s.box->borderColor)}};
    }
    if (s.verticalAnchor) o["verticalAnchor"] = verticalAnchorString(*s.verticalAnchor);
    if (s.captionStyleId) o["captionStyleId"] = *s.captionStyleId;
    if (s.fillGradient) {
        Json list = Json::array();
        for (const auto& c : *s.fillGradient) list.push_back(colorJson(c));
        o["fillGradient"] = std::move(list);
    }
    if (s.emphasisWords) o["emphasisWords"] = *s.emphasisWords;
    if (s.emphasisColor) o["emphasisColor"] = colorJson(*s.emphasisColor);
    if (s.wrapWidth) o["wrapWidth"] = finite(*s.wrapWidth, "wrapWidth");
    if (s.outlineOutside) o["outlineOutside"] = *s.outlineOutside;
    out = std::move(o);
}

void from_json(const nlohmann::json& in, TextStyle& style) {
    const Json& obj = object(in);
    TextStyle s;
    s.fontName = orDefaultNullable(obj, "fontName", s.fontName, asString);
    s.fontSize = orDefaultNullable(obj, "fontSize", 96.0, asDouble);
    checkRange("fontSize", s.fontSize, 12, 300, "12.0", "300.0");
    s.fontScale = orDefaultNullable(obj, "fontScale", 1.0, asDouble);
    checkRange("fontScale", s.fontScale, 0.05, 100, "0.05", "100.0");
    s.secondaryLineStyle = present<TextStyle::SecondaryLineStyle>(obj, "secondaryLineStyle", readSecondary);
    if (const auto& line = s.secondaryLineStyle) {
        if (!(line->relativeSize >= 0.1 && line->relativeSize <= 10))
            throw DecodingError("secondaryLineStyle", "secondary relativeSize must be between 0.1 and 10.0");
        if (!(line->spacingBeforeEm >= 0 && line->spacingBeforeEm <= 10))
            throw DecodingError("secondaryLineStyle", "secondary spacingBeforeEm must be between 0.0 and 10.0");
    }
    const bool needTraits = find(obj, "isBold") == nullptr || find(obj, "isItalic") == nullptr ||
                            find(obj, "isBold")->is_null() || find(obj, "isItalic")->is_null();
    const auto traits = needTraits ? fontTraits(s.fontName) : std::pair{false, false};
    s.isBold = orDefaultNullable(obj, "isBold", traits.first, asBool);
    s.isItalic = orDefaultNullable(obj, "isItalic", traits.second, asBool);
    s.color = orDefaultNullable(obj, "color", s.color, readColor);
    s.alignment = orDefaultNullable(obj, "alignment", s.alignment,
                                    [](const Json& v) { return readEnum(v, kAlignments, alignmentString, "alignment"); });
    s.shadow = orDefaultNullable(obj, "shadow", s.shadow, readShadow);
    s.background = orDefaultNullable(obj, "background", s.background, readFill);
    s.border = orDefaultNullable(obj, "border", s.border, readFill);
    s.fontWeight = present<std::int64_t>(obj, "fontWeight", asInt);
    if (s.fontWeight && (*s.fontWeight < 1 || *s.fontWeight > 1000))
        throw DecodingError("fontWeight", "fontWeight must be between 1 and 1000");
    s.letterSpacing = rangedNumber(obj, "letterSpacing", -500, 500, "-500.0", "500.0");
    s.lineHeight = rangedNumber(obj, "lineHeight", 0.1, 10, "0.1", "10.0");
    s.textCase = present<TextStyle::TextCase>(
        obj, "textCase", [](const Json& v) { return readEnum(v, kTextCases, textCaseString, "text case"); });
    s.borderWidth = rangedNumber(obj, "borderWidth", 0, 500, "0.0", "500.0");
    s.shadows = present<std::vector<TextStyle::Shadow>>(obj, "shadows", [](const Json& v) {
        asArray(v);
        std::vector<TextStyle::Shadow> list;
        for (std::size_t i = 0; i < v.size(); ++i) list.push_back(inIndex(i, [&] { return readShadow(v[i]); }));
        if (list.size() > 32) fail("shadows may hold at most 32 entries");
        return list;
    });
    s.box = present<TextStyle::Box>(obj, "box", readBox);
    s.verticalAnchor = present<TextStyle::VerticalAnchor>(
        obj, "verticalAnchor", [](const Json& v) { return readEnum(v, kAnchors, verticalAnchorString, "vertical anchor"); });
    s.captionStyleId = present<std::string>(obj, "captionStyleId", asString);
    s.fillGradient = present<std::vector<TextStyle::RGBA>>(obj, "fillGradient", [](const Json& v) {
        asArray(v);
        std::vector<TextStyle::RGBA> list;
        for (std::size_t i = 0; i < v.size(); ++i) list.push_back(inIndex(i, [&] { return readColor(v[i]); }));
        if (list.size() < 2 || list.size() > 4) fail("fillGradient needs 2 to 4 colors");
        return list;
    });
    s.emphasisWords = present<std::vector<std::string>>(obj, "emphasisWords", [](const Json& v) {
        asArray(v);
        std::vector<std::string> words;
        for (std::size_t i = 0; i < v.size(); ++i) words.push_back(inIndex(i, [&] { return asString(v[i]); }));
        if (words.size() > 200) fail("emphasisWords may hold at most 200 words");
        return words;
    });
    s.emphasisColor = present<TextStyle::RGBA>(obj, "emphasisColor", readColor);
    s.wrapWidth = rangedNumber(obj, "wrapWidth", 0.2, 1, "0.2", "1.0");
    s.outlineOutside = present<bool>(obj, "outlineOutside", asBool);
    style = std::move(s);
}

} // namespace klavora::editor
