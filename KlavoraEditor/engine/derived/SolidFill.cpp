#include "KlavoraEditor/engine/derived/SolidFill.h"

#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/derived/StillImages.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace klavora::editor {

namespace {

long long even(long long v) { return v - (v % 2 + 2) % 2; }
long long atLeast2(long long v) { return v > 2 ? v : 2; }

std::pair<long long, long long> ratio(SolidFillAspect aspect) {
    switch (aspect) {
    case SolidFillAspect::sixteenNine: return {16, 9};
    case SolidFillAspect::nineSixteen: return {9, 16};
    case SolidFillAspect::oneOne: return {1, 1};
    case SolidFillAspect::fourThree: return {4, 3};
    case SolidFillAspect::nineFourteen: return {9, 14};
    case SolidFillAspect::twoPointFourOne: return {43, 18};
    case SolidFillAspect::fourFive: return {4, 5};
    case SolidFillAspect::project: break;
    }
    return {1, 1};
}

// Matte sides are bounded far below this; it keeps a bad canvas from asking for absurd pictures.
constexpr long long kMaxSide = 16384;

}  // namespace

SolidFillError::SolidFillError(Kind kind)
    : std::runtime_error(kind == Kind::renderFailed ? "The matte image would not render."
                                                    : "A matte needs an open project. Open one first."),
      kind_(kind) {}

const std::vector<SolidFillAspect>& SolidFillAspects::offered() {
    static const std::vector<SolidFillAspect> aspects = {
        SolidFillAspect::project,  SolidFillAspect::sixteenNine, SolidFillAspect::nineSixteen,
        SolidFillAspect::oneOne,   SolidFillAspect::fourFive,    SolidFillAspect::fourThree,
        SolidFillAspect::twoPointFourOne};
    return aspects;
}

std::string SolidFillAspects::rawValue(SolidFillAspect aspect) {
    switch (aspect) {
    case SolidFillAspect::project: return "Project";
    case SolidFillAspect::sixteenNine: return "16:9";
    case SolidFillAspect::nineSixteen: return "9:16";
    case SolidFillAspect::oneOne: return "1:1";
    case SolidFillAspect::fourThree: return "4:3";
    case SolidFillAspect::nineFourteen: return "9:14";
    case SolidFillAspect::twoPointFourOne: return "2.39:1";
    case SolidFillAspect::fourFive: return "4:5";
    }
    return "Project";
}

std::optional<SolidFillAspect> SolidFillAspects::parse(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text->begin(), text->end(), isSpace);
    auto end = std::find_if_not(text->rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    const std::string trimmed(begin, end);
    if (trimmed.empty()) return std::nullopt;
    std::string lower = trimmed;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "project") return SolidFillAspect::project;
    for (SolidFillAspect aspect : {SolidFillAspect::sixteenNine, SolidFillAspect::nineSixteen, SolidFillAspect::oneOne,
                                   SolidFillAspect::fourThree, SolidFillAspect::nineFourteen,
                                   SolidFillAspect::twoPointFourOne, SolidFillAspect::fourFive})
        if (rawValue(aspect) == trimmed) return aspect;
    if (trimmed == "2.4:1") return SolidFillAspect::twoPointFourOne;
    return std::nullopt;
}

std::pair<long long, long long> SolidFill::pixelSize(SolidFillAspect aspect, long long canvasWidth,
                                                     long long canvasHeight) {
    if (aspect == SolidFillAspect::project) return {even(atLeast2(canvasWidth)), even(atLeast2(canvasHeight))};
    const auto [a, b] = ratio(aspect);
    const long long s = atLeast2(std::min(canvasWidth, canvasHeight));
    if (b <= a) {
        const auto w = static_cast<long long>(std::round(static_cast<double>(s) * double(a) / double(b)));
        return {even(atLeast2(w)), even(s)};
    }
    const auto h = static_cast<long long>(std::round(static_cast<double>(s) * double(b) / double(a)));
    return {even(s), even(atLeast2(h))};
}

std::string SolidFill::png(const std::string& color, long long width, long long height) {
    const auto parsed = colorFromHex(color);
    if (!parsed) throw SolidFillError(SolidFillError::Kind::renderFailed);
    const long long w = even(atLeast2(width));
    const long long h = even(atLeast2(height));
    if (w > kMaxSide || h > kMaxSide) throw SolidFillError(SolidFillError::Kind::renderFailed);
    platform::media::VideoFrame frame;
    frame.width = static_cast<int>(w);
    frame.height = static_cast<int>(h);
    frame.stride = frame.width * 4;
    frame.pixels.resize(static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frame.height));
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    const std::uint8_t bgra[4] = {byte(parsed->blue), byte(parsed->green), byte(parsed->red), 255};
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) std::copy(bgra, bgra + 4, frame.pixels.begin() + long(i));
    auto bytes = encodePng(frame);
    if (!bytes) throw SolidFillError(SolidFillError::Kind::renderFailed);
    return *bytes;
}

}  // namespace klavora::editor
