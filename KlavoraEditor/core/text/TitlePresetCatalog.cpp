#include "KlavoraEditor/core/text/TitlePresetCatalog.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>

namespace klavora::editor {
namespace {

using Placement = TitlePreset::Placement;
using Motion = TextMotion::Preset;

constexpr const char* kWebAddress = "klavora.app";

TitlePreset preset(std::string id, std::string name, std::string content, std::string sample, Placement placement,
                   std::optional<Motion> animation, double fontSize, double previewFontSize) {
    TitlePreset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.insertContent = std::move(content);
    p.sampleCaptionText = std::move(sample);
    p.placement = placement;
    p.animation = animation;
    p.style.fontSize = fontSize;
    p.previewFontSize = previewFontSize;
    return p;
}

TextStyle::SecondaryLineStyle lastLine(double relativeSize, std::optional<bool> italic, double alpha, double spacingEm) {
    TextStyle::SecondaryLineStyle line;
    line.target = TextStyle::SecondaryLineStyle::Target::last;
    line.relativeSize = relativeSize;
    line.isBold = false;
    line.isItalic = italic;
    line.color = TextStyle::RGBA{1, 1, 1, alpha};
    line.spacingBeforeEm = spacingEm;
    return line;
}

void leftOnPlate(TextStyle& style) {
    style.alignment = TextStyle::Alignment::left;
    style.shadow.enabled = false;
    style.background = {true, {0, 0, 0, 0.55}};
}

std::vector<TitlePreset> buildTitles() {
    std::vector<TitlePreset> list;
    list.push_back(preset("basic", "Basic", "Title", "Title", Placement::center, std::nullopt, 96, 260));
    list.push_back(preset("headline", "Headline", "Headline", "Headline", Placement::center, std::nullopt, 140, 310));
    auto subtitle = preset("subtitle", "Subtitle", "Subtitle", "Subtitle", Placement::lowerCenter, std::nullopt, 56, 150);
    subtitle.style.isBold = false;
    list.push_back(subtitle);
    list.push_back(preset("upper-third", "Upper Third", "Upper Third", "Upper Third", Placement::upperCenter,
                          std::nullopt, 64, 165));
    auto lower = preset("lower-third", "Lower Third", "Name\nDescription", "Name\nDescription", Placement::lowerLeading,
                        std::nullopt, 64, 118);
    leftOnPlate(lower.style);
    lower.style.secondaryLineStyle = lastLine(0.62, std::nullopt, 0.78, 0.08);
    list.push_back(lower);
    auto location = preset("location-date", "Location / Date", "Location \u2022 Date", "Place \u2022 Date",
                           Placement::upperLeading, std::nullopt, 46, 92);
    leftOnPlate(location.style);
    list.push_back(location);
    auto quote = preset("quote", "Quote", "\u201cAdd your quote here.\u201d\n\u2014 Name", "\u201cQuote\u201d\n\u2014 Name",
                        Placement::center, std::nullopt, 76, 125);
    quote.style.isBold = false;
    quote.style.isItalic = true;
    quote.style.secondaryLineStyle = lastLine(0.52, false, 0.78, 0.3);
    list.push_back(quote);
    auto end = preset("end-card", "End Card", std::string("Thanks for watching\n") + kWebAddress,
                      std::string("Thank you\n") + kWebAddress, Placement::center, std::nullopt, 112, 190);
    end.style.secondaryLineStyle = lastLine(0.42, std::nullopt, 0.8, 0.32);
    list.push_back(end);
    auto credits = preset("credits", "Credits", "Directed by\nYour Name\n\nEdited by\nYour Name", "Credits\nYour Name",
                          Placement::center, Motion::scrollUp, 52, 92);
    credits.style.isBold = false;
    list.push_back(credits);
    return list;
}

std::vector<TitlePreset> buildStyles() {
    auto outline = preset("outline", "Outline", "Title", "Title", Placement::center, std::nullopt, 96, 245);
    outline.style.shadow.enabled = false;
    outline.style.border = {true, {0, 0, 0, 1}};
    auto background = preset("background", "Background", "Title", "Title", Placement::center, std::nullopt, 96, 235);
    background.style.shadow.enabled = false;
    background.style.background = {true, {0, 0, 0, 0.6}};
    return {outline, background};
}

std::vector<TitlePreset> buildAnimated() {
    return {preset("fade-in", "Fade In", "Title", "Title", Placement::center, Motion::fadeIn, 96, 245),
            preset("rise", "Rise", "Title", "Title", Placement::center, Motion::rise, 96, 245),
            preset("scale-in", "Scale In", "Title", "Title", Placement::center, Motion::scaleIn, 96, 245),
            preset("type-on", "Type On", "Title", "Title", Placement::center, Motion::typeOn, 96, 245)};
}

}  // namespace

const std::vector<TitlePreset>& titlePresetTitles() {
    static const std::vector<TitlePreset> list = buildTitles();
    return list;
}

const std::vector<TitlePreset>& titlePresetStyles() {
    static const std::vector<TitlePreset> list = buildStyles();
    return list;
}

const std::vector<TitlePreset>& titlePresetAnimated() {
    static const std::vector<TitlePreset> list = buildAnimated();
    return list;
}

const std::vector<TitlePreset>& allTitlePresets() {
    static const std::vector<TitlePreset> list = [] {
        std::vector<TitlePreset> all = titlePresetTitles();
        all.insert(all.end(), titlePresetStyles().begin(), titlePresetStyles().end());
        all.insert(all.end(), titlePresetAnimated().begin(), titlePresetAnimated().end());
        return all;
    }();
    return list;
}

const TitlePreset* titlePresetWithID(std::string_view id) {
    for (const auto& p : allTitlePresets())
        if (p.id == id) return &p;
    return nullptr;
}

std::optional<std::pair<double, double>> titlePlacementOrigin(Placement placement, double boxWidthShare,
                                                              double boxHeightShare) {
    if (placement == Placement::center) return std::nullopt;
    const double freeX = 1 - std::min(boxWidthShare, 0.9);
    const double freeY = 1 - std::min(boxHeightShare, 0.9);
    const bool leading = placement == Placement::upperLeading || placement == Placement::lowerLeading;
    const double x = leading ? std::min(std::max(freeX, 0.0), 0.06) : std::max(freeX / 2, 0.0);
    double y = 0;
    switch (placement) {
    case Placement::upperCenter: y = std::min(std::max(freeY, 0.0), 0.12); break;
    case Placement::upperLeading: y = std::min(std::max(freeY, 0.0), 0.08); break;
    case Placement::lowerCenter: y = std::max(std::min(freeY - 0.08, 0.82), 0.0); break;
    case Placement::lowerLeading: y = std::max(std::min(freeY - 0.08, 0.72), 0.0); break;
    case Placement::center: break;
    }
    return std::make_pair(x, y);
}

std::int64_t titleMotionWordFrames(Motion animation, double fps) {
    switch (animation) {
    case Motion::none:
    case Motion::scrollUp: return 6;
    case Motion::fadeIn:
    case Motion::rise:
    case Motion::scaleIn:
    case Motion::typeOn: return scaledFrameCount(fps, 0.5);
    case Motion::wordFade:
    case Motion::wordRise:
    case Motion::wordPop:
    case Motion::wordCycle: return scaledFrameCount(fps, 0.25);
    case Motion::wordColor:
    case Motion::wordBox: return scaledFrameCount(fps, 0.1);
    case Motion::liveWord: return motionDefaultHoldFrames(fps);
    }
    return 6;
}

Clip makeTitlePreviewClip(const TitlePreset& preset, Motion animation, const TitleBoxMeasure& measure) {
    auto [width, height] = measure(preset.sampleCaptionText, preset.style, 1920, 1080);
    const double w = std::min(width, 0.9);
    const double h = std::min(height, 0.9);
    const auto origin = titlePlacementOrigin(preset.placement, w, h).value_or(std::make_pair((1 - w) / 2, (1 - h) / 2));

    Clip clip;
    clip.id = makeUuidString();
    clip.mediaType = MediaKind::text;
    clip.sourceClipType = MediaKind::text;
    clip.startFrame = 0;
    switch (animation) {
    case Motion::none:
    case Motion::fadeIn:
    case Motion::rise:
    case Motion::scaleIn: clip.durationFrames = 36; break;
    case Motion::scrollUp: clip.durationFrames = 90; break;
    default: clip.durationFrames = 60; break;  // type-on and every word motion
    }
    clip.transform = Transform{origin.first + w / 2, origin.second + h / 2, w, h, 0, false, false};
    clip.textContent = preset.sampleCaptionText;
    clip.textStyle = preset.style;
    std::int64_t perWord = 6;
    switch (animation) {
    case Motion::fadeIn:
    case Motion::rise:
    case Motion::scaleIn:
    case Motion::typeOn: perWord = 15; break;
    case Motion::wordFade:
    case Motion::wordRise:
    case Motion::wordPop:
    case Motion::wordCycle: perWord = 8; break;
    case Motion::wordColor:
    case Motion::wordBox: perWord = 3; break;
    case Motion::liveWord: perWord = 5; break;
    default: break;
    }
    TextMotion motion = makeTextMotion(animation, perWord);
    if (animation == Motion::liveWord) {
        motion.activeFill = TextStyle::RGBA{0.545, 0.361, 0.965, 1};
        motion.activePadding = TextStyle::Insets{8, 16, 8, 16};
        motion.activeCornerRadius = 12;
        motion.activeScale = 1.1;
    }
    clip.textAnimation = motion;
    return clip;
}

}  // namespace klavora::editor
