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

bool hasWrapWidth(const Clip& clip) { return clip.textStyle && clip.textStyle->wrapWidth; }

} // namespace

platform::textlayout::TextLayoutRequest textBoxLayoutRequest(const Clip& clip, double canvasWidth, double canvasHeight) {
    const TextStyle style = clip.textStyle.value_or(TextStyle());
    platform::textlayout::TextLayoutRequest request;
    const bool blank = !clip.textContent || clip.textContent->empty();
    request.text = blank ? std::string(" ") : *clip.textContent;
    request.fontName = style.fontName;
    const double scale = canvasHeight / kReferenceHeight;
    request.pointSize = scale * style.fontSize * style.fontScale;
    request.letterSpacing = scale * style.letterSpacing.value_or(0);
    if (style.lineHeight) request.lineHeightFactor = *style.lineHeight;
    switch (style.textCase.value_or(TextStyle::TextCase::none)) {
    case TextStyle::TextCase::upper: request.textCase = platform::textlayout::TextCase::upper; break;
    case TextStyle::TextCase::lower: request.textCase = platform::textlayout::TextCase::lower; break;
    case TextStyle::TextCase::capitalize: request.textCase = platform::textlayout::TextCase::capitalized; break;
    case TextStyle::TextCase::none: break;
    }

    request.maxWidth = canvasWidth * style.wrapWidth.value_or(kWrapFraction);
    if (clip.captionGroupId && clip.textStyle && !hasWrapWidth(clip) && textStyleHasDecorations(*clip.textStyle))
        request.maxWidth.reset();  // decorated captions keep to one line unless they ask to wrap
    return request;
}

bool fitTextBox(Clip& clip, double canvasWidth, double canvasHeight, const TextMeasurer& measure) {
    if (clip.mediaType != MediaKind::text || !measure) return false;
    const auto request = textBoxLayoutRequest(clip, canvasWidth, canvasHeight);
    const auto extent = measure(request);
    // Without a stored style the default one applies: shadow on, border off.
    const bool shadow = clip.textStyle ? clip.textStyle->shadow.enabled : true;
    const bool border = clip.textStyle && clip.textStyle->border.enabled;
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
        const auto alignment = clip.textStyle->alignment;
        if (alignment == TextStyle::Alignment::left) centerX = box.centerX - box.width / 2 + boxWidth / 2;
        if (alignment == TextStyle::Alignment::right) centerX = box.centerX + box.width / 2 - boxWidth / 2;
        const auto anchor = clip.textStyle->verticalAnchor.value_or(TextStyle::VerticalAnchor::center);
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
