#include "KlavoraEditor/engine/session/TextBoxFit.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr double kWrapFraction = 0.9;
constexpr double kReferenceHeight = 1080;
constexpr double kShadowAllowance = 24;
constexpr double kMargin = 4;
constexpr double kBoxLimit = 100;
constexpr double kCenterLimit = 100;
constexpr double kTolerance = 0.0001;

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

double number(const nlohmann::json& object, const char* key, double fallback) {
    const nlohmann::json* value = member(object, key);
    if (!value || !value->is_number()) return fallback;
    const double read = value->get<double>();
    return std::isfinite(read) ? read : fallback;
}

std::string text(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

// A shadow or border is on when it is an object that says so (or a plain true).
bool enabled(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    const nlohmann::json* flag = member(*value, "enabled");
    return flag && flag->is_boolean() && flag->get<bool>();
}

bool hasWrapWidth(const Clip& clip) {
    return clip.textStyle && member(clip.textStyle->json(), "wrapWidth") &&
           member(clip.textStyle->json(), "wrapWidth")->is_number();
}

// Styles that draw more than plain glyphs (spacing, boxes, gradients, emphasis and the rest).
bool hasDecorations(const TextStyle& style) {
    const nlohmann::json& json = style.json();
    if (member(json, "secondaryLineStyle")) return false;
    for (const char* key : {"fontWeight", "letterSpacing", "lineHeight", "borderWidth", "shadows", "box", "gradient",
                            "emphasisWords", "wrapWidth", "outlineOutside"}) {
        if (member(json, key)) return true;
    }
    const std::string textCase = text(json, "textCase", "none");
    return textCase != "none";
}

} // namespace

platform::textlayout::TextLayoutRequest textBoxLayoutRequest(const Clip& clip, double canvasWidth, double canvasHeight) {
    const TextStyle style = clip.textStyle.value_or(TextStyle());
    const nlohmann::json& json = style.json();
    platform::textlayout::TextLayoutRequest request;
    const bool blank = !clip.textContent || clip.textContent->empty();
    request.text = blank ? std::string(" ") : *clip.textContent;
    request.fontName = text(json, "fontName", "Helvetica-Bold");
    const double scale = canvasHeight / kReferenceHeight;
    request.pointSize = scale * number(json, "fontSize", 96) * style.fontScale();
    request.letterSpacing = scale * number(json, "letterSpacing", 0);
    if (const nlohmann::json* lineHeight = member(json, "lineHeight"); lineHeight && lineHeight->is_number())
        request.lineHeightFactor = lineHeight->get<double>();
    const std::string textCase = text(json, "textCase", "none");
    if (textCase == "uppercase") request.textCase = platform::textlayout::TextCase::upper;
    if (textCase == "lowercase") request.textCase = platform::textlayout::TextCase::lower;
    if (textCase == "capitalize") request.textCase = platform::textlayout::TextCase::capitalized;

    request.maxWidth = canvasWidth * (hasWrapWidth(clip) ? number(json, "wrapWidth", kWrapFraction) : kWrapFraction);
    if (clip.captionGroupId && clip.textStyle && !hasWrapWidth(clip) && hasDecorations(*clip.textStyle))
        request.maxWidth.reset();  // decorated captions keep to one line unless they ask to wrap
    return request;
}

bool fitTextBox(Clip& clip, double canvasWidth, double canvasHeight, const TextMeasurer& measure) {
    if (clip.mediaType != MediaKind::text || !measure) return false;
    const auto request = textBoxLayoutRequest(clip, canvasWidth, canvasHeight);
    const auto extent = measure(request);
    // Without a stored style the default one applies: shadow on, border off.
    const nlohmann::json styleJson = clip.textStyle ? clip.textStyle->json() : nlohmann::json::object();
    const bool shadow = clip.textStyle ? enabled(styleJson, "shadow") : true;
    const bool border = enabled(styleJson, "border");
    const double borderAllowance = border ? 2 * std::ceil(request.pointSize * 4 / 100) : 0;
    const double width = std::max(1.0, borderAllowance + (shadow ? kShadowAllowance : 0) + std::ceil(extent.width) + kMargin);
    const double height = std::max(1.0, borderAllowance + std::ceil(extent.height) + kMargin);
    const double boxWidth = std::min(canvasWidth < 1 ? width : width / canvasWidth, kBoxLimit);
    const double boxHeight = std::min(canvasHeight < 1 ? height : height / canvasHeight, kBoxLimit);

    Transform& box = clip.transform;
    if (std::fabs(boxWidth - box.width) < kTolerance && std::fabs(boxHeight - box.height) < kTolerance) return false;
    double centerX = box.centerX;
    double centerY = box.centerY;
    if (clip.textStyle) {
        const std::string alignment = text(styleJson, "alignment", "center");
        if (alignment == "left") centerX = box.centerX - box.width / 2 + boxWidth / 2;
        if (alignment == "right") centerX = box.centerX + box.width / 2 - boxWidth / 2;
        const auto anchor = clip.textStyle->verticalAnchor().value_or(TextStyle::VerticalAnchor::center);
        if (anchor == TextStyle::VerticalAnchor::top) centerY = box.centerY - box.height / 2 + boxHeight / 2;
        if (anchor == TextStyle::VerticalAnchor::bottom) centerY = box.centerY + box.height / 2 - boxHeight / 2;
    }
    box.centerX = std::clamp(centerX, -kCenterLimit, kCenterLimit);
    box.centerY = std::clamp(centerY, -kCenterLimit, kCenterLimit);
    box.width = boxWidth;
    box.height = boxHeight;
    return true;
}

} // namespace klavora::editor
