#include "KlavoraEditor/ui/timeline/cards/CardInk.h"

#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/ui/timeline/cards/CardLabels.h"

#include <QFontDatabase>

namespace klavora::editor {
namespace {

QColor pick(Appearance appearance, QColor dark, QColor light) { return appearance == Appearance::Dark ? dark : light; }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)); }
QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha)); }

}  // namespace

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor editorAccentColor(Appearance appearance) {
    return pick(appearance, QColor(168, 124, 185), QColor(127, 63, 152));
}
QColor raisedFillColor(Appearance appearance) { return pick(appearance, QColor(46, 46, 47), QColor(232, 232, 232)); }
QColor strongOutlineColor(Appearance appearance) {
    return pick(appearance, QColor(224, 224, 226), QColor(43, 43, 46));
}

CardInk::CardInk(Appearance a) : appearance(a) {
    const QColor video = pick(a, QColor(44, 67, 100), QColor(170, 189, 217));
    lanes = {
        {MediaKind::video, video},
        {MediaKind::audio, video},
        {MediaKind::image, pick(a, QColor(48, 72, 107), QColor(179, 196, 220))},
        {MediaKind::text, pick(a, QColor(69, 58, 102), QColor(195, 184, 222))},
        {MediaKind::retiredAnimation, video},
        {MediaKind::sequence, pick(a, QColor(58, 71, 87), QColor(182, 192, 206))},
    };
    const QColor danger(229, 79, 79);
    selection = pick(a, QColor(245, 201, 71), QColor(173, 134, 0));
    missing = danger;
    missingWash = withAlpha(danger, 0.3);
    generatingWash = white(0.1);
    const QColor wave = pick(a, QColor(143, 163, 196), QColor(61, 85, 120));
    waveform = {withAlpha(wave, 0.55), wave, QColor(229, 164, 79)};
    const bool dark = a == Appearance::Dark;
    pictureFadeShade = black(dark ? 0.6 : 0.3);
    soundFadeShade = black(dark ? 0.4 : 0.15);
    lineCasing = black(0.35);
    lineAtRest = white(0.62);
    lineLive = white(0.95);
    nodeFill = black(0.62);
    nodeRing = white(0.95);
    gripFill = white(0.95);
    transitionBlock = withAlpha(pick(a, QColor(46, 46, 47), QColor(232, 232, 232)), 0.92);
    transitionEdge = black(0.3);
    transitionGlyph = pick(a, QColor(161, 161, 162), QColor(103, 103, 105));
    transitionHandle = editorAccentColor(a);
    tagFill = black(0.22);
    alertTagFill = danger;
    labelInk = primaryTextColor(a);
}

CardInk::~CardInk() = default;

CardInk& CardInk::of(Appearance appearance) {
    // Main thread only, like all drawing; an ink is never dropped, so references stay valid.
    static std::map<Appearance, std::unique_ptr<CardInk>> inks;
    auto& slot = inks[appearance];
    if (!slot) slot = std::make_unique<CardInk>(appearance);
    return *slot;
}

CardInk& CardInk::current() { return of(EditorAppearance::current()); }

QColor CardInk::laneColor(MediaKind kind) const {
    if (auto it = lanes.find(kind); it != lanes.end()) return it->second;
    if (auto it = lanes.find(MediaKind::video); it != lanes.end()) return it->second;
    return QColor::fromRgbF(0.3f, 0.3f, 0.3f);
}

std::shared_ptr<CardLabels> CardInk::labels() {
    // Labels made with a stand-in face are made again once the interface face is installed; until
    // then the stand-in labels are kept rather than made again for every card.
    if (!heldLabels_ || (!heldLabels_->usesBrandTypeface && QFontDatabase::hasFamily(kCardInterfaceFamily)))
        heldLabels_ = std::make_shared<CardLabels>(labelInk);
    return heldLabels_;
}

}  // namespace klavora::editor
