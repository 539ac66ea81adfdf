#include "KlavoraEditor/engine/session/TextBoxFit.h"

#include "KlavoraEditor/core/text/AttributedText.h"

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

platform::textlayout::TextCase layoutCase(std::optional<TextStyle::TextCase> textCase) {
    using platform::textlayout::TextCase;
    switch (textCase.value_or(TextStyle::TextCase::none)) {
    case TextStyle::TextCase::none: return TextCase::asWritten;
    case TextStyle::TextCase::upper: return TextCase::upper;
    case TextStyle::TextCase::lower: return TextCase::lower;
    case TextStyle::TextCase::capitalize: return TextCase::capitalized;
    }
    return TextCase::asWritten;
}

} // namespace

double textBoxPointSize(const TextStyle& style, double canvasHeight) {
    return canvasHeight / kReferenceHeight * (style.fontSize * style.fontScale);
}

std::optional<double> textBoxMaxWidth(const Clip& clip, double canvasWidth) {
    const bool wraps = clip.textStyle && clip.textStyle->wrapWidth;
    // Decorated captions keep to one line unless their style asks to wrap.
    if (clip.captionGroupId && clip.textStyle && !wraps && textStyleHasDecorations(*clip.textStyle)) return std::nullopt;
    return canvasWidth * (wraps ? *clip.textStyle->wrapWidth : kWrapFraction);
}

platform::textlayout::TextExtent measureTextBox(const Clip& clip, double canvasWidth, double canvasHeight,
                                                const TextMeasurer& measure) {
    const TextStyle style = clip.textStyle.value_or(TextStyle());
    const bool blank = !clip.textContent || clip.textContent->empty();
    const std::string text = blank ? std::string(" ") : *clip.textContent;
    const double pointSize = textBoxPointSize(style, canvasHeight);
    const double scale = canvasHeight / kReferenceHeight;
    platform::textlayout::TextExtent total;
    // One layout per paragraph: a secondary line may have its own face and size.
    for (const AttributedParagraph& paragraph : makeAttributedText(text, false, pointSize, style)) {
        platform::textlayout::TextLayoutRequest request;
        request.text = paragraph.text.empty() ? std::string(" ") : paragraph.text;
        request.family = paragraph.attributes.family;
        request.cssWeight = paragraph.attributes.cssWeight;
        request.italic = paragraph.attributes.italic;
        request.pointSize = paragraph.attributes.pointSize;
        request.letterSpacing = scale * style.letterSpacing.value_or(0);
        request.lineHeightFactor = style.lineHeight;
        request.textCase = layoutCase(style.textCase);
        request.maxWidth = textBoxMaxWidth(clip, canvasWidth);
        const auto extent = measure(request);
        total.width = std::max(total.width, extent.width);
        total.height += extent.height + paragraph.attributes.spacingBefore;
    }
    return total;
}

std::pair<double, double> fittedTextBoxSize(const Clip& clip, double canvasWidth, double canvasHeight,
                                            const TextMeasurer& measure) {
    const TextStyle style = clip.textStyle.value_or(TextStyle());
    const auto extent = measureTextBox(clip, canvasWidth, canvasHeight, measure);
    const double pointSize = textBoxPointSize(style, canvasHeight);
    const double borderAllowance = style.border.enabled ? 2 * std::ceil(pointSize * 4 / 100) : 0;
    const double width =
        std::max(1.0, borderAllowance + (style.shadow.enabled ? kShadowAllowance : 0) + std::ceil(extent.width) + kMargin);
    const double height = std::max(1.0, borderAllowance + std::ceil(extent.height) + kMargin);
    return {std::min(canvasWidth < 1 ? width : width / canvasWidth, kBoxLimit),
            std::min(canvasHeight < 1 ? height : height / canvasHeight, kBoxLimit)};
}

bool fitTextBox(Clip& clip, double canvasWidth, double canvasHeight, const TextMeasurer& measure) {
    if (clip.mediaType != MediaKind::text || !measure) return false;
    const TextStyle style = clip.textStyle.value_or(TextStyle());
    const auto [boxWidth, boxHeight] = fittedTextBoxSize(clip, canvasWidth, canvasHeight, measure);

    Transform& box = clip.transform;
    if (std::fabs(boxWidth - box.width) < kTolerance && std::fabs(boxHeight - box.height) < kTolerance) return false;
    double centerX = box.centerX;
    double centerY = box.centerY;
    if (clip.textStyle) {
        if (style.alignment == TextStyle::Alignment::left) centerX = box.centerX - box.width / 2 + boxWidth / 2;
        if (style.alignment == TextStyle::Alignment::right) centerX = box.centerX + box.width / 2 - boxWidth / 2;
        const auto anchor = style.verticalAnchor.value_or(TextStyle::VerticalAnchor::center);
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
