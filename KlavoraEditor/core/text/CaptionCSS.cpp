#include "KlavoraEditor/core/text/CaptionCSS.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <map>

namespace klavora::editor::CaptionCSS {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

constexpr std::string_view kSpaces = " \t";
constexpr std::string_view kWhite = " \t\r\n";

// The whole text as a C-locale floating-point number; none for anything left over.
std::optional<double> number(std::string_view text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, posix);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<double> finiteNumber(std::string_view text) {
    auto value = number(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

const std::map<std::string, TextStyle::RGBA>& namedColors() {
    static const std::map<std::string, TextStyle::RGBA> names = {
        {"transparent", {0, 0, 0, 0}},         {"black", {0, 0, 0, 1}},   {"white", {1, 1, 1, 1}},
        {"red", {1, 0, 0, 1}},                 {"green", {0, 128.0 / 255, 0, 1}},
        {"blue", {0, 0, 1, 1}},                {"yellow", {1, 1, 0, 1}},  {"cyan", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},             {"gray", {128.0 / 255, 128.0 / 255, 128.0 / 255, 1}},
        {"grey", {128.0 / 255, 128.0 / 255, 128.0 / 255, 1}}};
    return names;
}

// A number, divided by 100 when it ends in "%", else by `scale`; held in 0...1.
std::optional<double> component(std::string_view text, double scale) {
    const bool percent = endsWith(text, "%");
    auto value = finiteNumber(percent ? text.substr(0, text.size() - 1) : text);
    if (!value) return std::nullopt;
    return std::clamp(*value / (percent ? 100 : scale), 0.0, 1.0);
}

} // namespace

std::optional<Length> parseLength(std::string_view text) {
    const std::string value = lowered(trimmed(text, kSpaces));
    const std::string_view view(value);
    if (endsWith(view, "px"))
        if (auto n = finiteNumber(view.substr(0, view.size() - 2))) return Length{*n, LengthUnit::px};
    if (endsWith(view, "em"))
        if (auto n = finiteNumber(view.substr(0, view.size() - 2))) return Length{*n, LengthUnit::em};
    if (auto n = number(view); n && *n == 0) return Length{0, LengthUnit::px};
    return std::nullopt;
}

std::optional<TextStyle::RGBA> parseHexColor(std::string_view digits) {
    std::string hex(digits);
    if (hex.size() == 4) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2], hex[3], hex[3]};
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6 && hex.size() != 8) return std::nullopt;
    if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const auto byte = [&hex](std::size_t at) { return std::stoi(hex.substr(at, 2), nullptr, 16) / 255.0; };
    return TextStyle::RGBA{byte(0), byte(2), byte(4), hex.size() == 8 ? byte(6) : 1.0};
}

std::optional<double> parseChannel(std::string_view text) { return component(text, 255); }
std::optional<double> parseAlpha(std::string_view text) { return component(text, 1); }

std::optional<TextStyle::RGBA> parseRGBFunction(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::string name(trimmed(text.substr(0, open), kSpaces));
    if (name != "rgb" && name != "rgba") return std::nullopt;
    std::string inside(text.substr(open + 1, close - open - 1));
    std::replace_if(inside.begin(), inside.end(), [](char c) { return c == '/' || c == ','; }, ' ');
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < inside.size()) {
        const auto start = inside.find_first_not_of(kWhite, at);
        if (start == std::string::npos) break;
        const auto end = std::min(inside.find_first_of(kWhite, start), inside.size());
        pieces.push_back(inside.substr(start, end - start));
        at = end;
    }
    if (pieces.size() != 3 && pieces.size() != 4) return std::nullopt;
    auto r = parseChannel(pieces[0]), g = parseChannel(pieces[1]), b = parseChannel(pieces[2]);
    auto a = pieces.size() == 4 ? parseAlpha(pieces[3]) : std::optional<double>(1.0);
    if (!r || !g || !b || !a) return std::nullopt;
    return TextStyle::RGBA{*r, *g, *b, *a};
}

std::optional<TextStyle::RGBA> parseColor(std::string_view text) {
    const std::string value = lowered(trimmed(text, kWhite));
    if (!value.empty() && value.front() == '#') return parseHexColor(std::string_view(value).substr(1));
    if (value.rfind("rgb", 0) == 0) return parseRGBFunction(value);
    auto named = namedColors().find(value);
    if (named == namedColors().end()) return std::nullopt;
    return named->second;
}

std::vector<std::string> splitTopLevel(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::string current;
    int depth = 0;
    const auto keep = [&] {
        std::string piece(trimmed(current, kSpaces));
        if (separator != ' ' || !piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (char c : text) {
        if (c == '(') ++depth;
        if (c == ')') depth = std::max(depth - 1, 0);
        if (c == separator && depth == 0) {
            keep();
            continue;
        }
        current += c;
    }
    std::string last(trimmed(current, kSpaces));
    if (separator != ' ' || !last.empty()) pieces.push_back(std::move(last));
    return pieces;
}

std::optional<ParsedShadow> parseShadowLayer(std::string_view text) {
    std::vector<double> before, after;
    std::optional<TextStyle::RGBA> tint;
    for (const auto& piece : splitTopLevel(text, ' ')) {
        if (auto length = parseLength(piece)) {
            (tint ? after : before).push_back(length->value);
            continue;
        }
        auto color = parseColor(piece);
        if (!color || tint) return std::nullopt;
        tint = color;
    }
    if (!before.empty() && !after.empty()) return std::nullopt;
    const auto& lengths = before.empty() ? after : before;
    if (lengths.size() != 2 && lengths.size() != 3) return std::nullopt;
    const double blur = lengths.size() == 3 ? lengths[2] : 0;
    if (!(blur >= 0)) return std::nullopt;
    return ParsedShadow{lengths[0], lengths[1], blur, tint.value_or(TextStyle::RGBA{0, 0, 0, 1})};
}

std::optional<std::vector<ParsedShadow>> parseTextShadow(std::string_view text) {
    const std::string value = lowered(trimmed(text, kWhite));
    if (value == "none") return std::vector<ParsedShadow>{};
    if (value.empty()) return std::nullopt;
    std::vector<ParsedShadow> layers;
    for (const auto& piece : splitTopLevel(value, ',')) {
        auto layer = parseShadowLayer(piece);
        if (!layer) return std::nullopt;
        layers.push_back(*layer);
    }
    return layers;
}

std::vector<TextStyle::Shadow> textShadows(std::string_view text) {
    auto layers = parseTextShadow(text);
    if (!layers) throw TextShadowProblem::unreadable;
    if (layers->size() > kMaximumShadowLayers) throw TextShadowProblem::tooMany;
    std::vector<TextStyle::Shadow> shadows;
    for (const auto& layer : *layers) {
        const auto within = [](double v, double low, double high) { return v >= low && v <= high; };
        if (!within(layer.offsetX, -kShadowLimit, kShadowLimit) || !within(layer.offsetY, -kShadowLimit, kShadowLimit) ||
            !within(layer.blur, 0, kShadowLimit))
            throw TextShadowProblem::outOfRange;
        shadows.push_back({true, layer.tint, layer.offsetX, layer.offsetY, layer.blur});
    }
    return shadows;
}

} // namespace klavora::editor::CaptionCSS
