#include "KlavoraEditor/ui/modelviews/EditorPalette.h"

#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <algorithm>

namespace klavora::editor::EditorPalette {
namespace {

QColor pick(Appearance appearance, QColor light, QColor dark) { return appearance == Appearance::Dark ? dark : light; }
QColor rgba(int r, int g, int b, double a) { return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, static_cast<float>(a)); }

}  // namespace

QColor timelineBackdrop(Appearance a) { return pick(a, QColor(241, 241, 242), QColor(21, 21, 22)); }
QColor hairline(Appearance a) { return hairlineColor(a); }
QColor raisedSurface(Appearance a) { return pick(a, QColor(232, 232, 232), QColor(46, 46, 47)); }
QColor primaryInk(Appearance a) { return primaryTextColor(a); }
QColor secondaryInk(Appearance a) { return mutedTextColor(a); }
QColor tertiaryInk(Appearance a) { return subtleTextColor(a); }
QColor contrastInk(Appearance a) { return pick(a, QColor(43, 43, 46), QColor(224, 224, 226)); }
QColor border(Appearance a) { return pick(a, rgba(0, 0, 0, 0.18), rgba(255, 255, 255, 0.18)); }
QColor divider(Appearance a) { return pick(a, rgba(0, 0, 0, 0.06), rgba(255, 255, 255, 0.07)); }
QColor violet(Appearance a) { return pick(a, QColor(127, 63, 152), QColor(168, 124, 185)); }
QColor accent(Appearance a) { return pick(a, QColor(173, 134, 0), QColor(245, 201, 71)); }
QColor canvas(Appearance a) { return pick(a, QColor(255, 255, 255), QColor(22, 22, 23)); }
QColor videoLane(Appearance a) { return pick(a, QColor(170, 189, 217), QColor(44, 67, 100)); }
QColor audioLane(Appearance a) { return videoLane(a); }
QColor imageLane(Appearance a) { return pick(a, QColor(179, 196, 220), QColor(48, 72, 107)); }
QColor textLane(Appearance a) { return pick(a, QColor(195, 184, 222), QColor(69, 58, 102)); }
QColor sequenceLane(Appearance a) { return pick(a, QColor(182, 192, 206), QColor(58, 71, 87)); }
QColor waveform(Appearance a) { return pick(a, QColor(61, 85, 120), QColor(143, 163, 196)); }
QColor danger() { return QColor(229, 79, 79); }
QColor warning() { return QColor(229, 164, 79); }
QColor translucentBackdrop(Appearance a) { return pick(a, rgba(0, 0, 0, 0.035), rgba(0, 0, 0, 0.4)); }

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(color.alphaF() * alpha));
    return color;
}

QFont interfaceFont(double points, QFont::Weight weight) {
    QFont font(QStringLiteral("Geist"));
    font.setStyleHint(QFont::SansSerif);
    // Interface points are logical pixels.
    font.setPixelSize(std::max(1, static_cast<int>(points + 0.5)));
    font.setWeight(weight);
    return font;
}

}  // namespace klavora::editor::EditorPalette
