#include "KlavoraEditor/ui/grade/GradePalette.h"

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace klavora::editor::gradeui {

namespace {

bool dark() { return EditorAppearance::current() == Appearance::Dark; }
QColor pick(QColor light, QColor darkValue) { return dark() ? darkValue : light; }
QColor black(double opacity) { return QColor::fromRgbF(0, 0, 0, static_cast<float>(opacity)); }
QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(opacity)); }

}  // namespace

QColor inkPrimary() { return pick(QColor(43, 43, 46), QColor(224, 224, 226)); }
QColor inkStrong() { return primaryTextColor(); }
QColor inkSecondary() { return mutedTextColor(); }
QColor inkTertiary() { return subtleTextColor(); }
QColor inkQuaternary() { return iconColor(); }
QColor surfaceBase() { return pick(QColor(255, 255, 255), QColor(22, 22, 23)); }
QColor surfaceWell() { return pick(QColor(245, 245, 245), QColor(27, 27, 29)); }
QColor hairline() { return hairlineColor(); }
QColor gridLineFaint() { return pick(black(0.06), white(0.07)); }
QColor trackFill() { return pick(black(0.18), white(0.18)); }
QColor hoverFill() { return pick(black(0.05), white(0.05)); }
QColor controlFill() { return pick(black(0.055), white(0.075)); }
QColor accentColour() { return pick(QColor(127, 63, 152), QColor(168, 124, 185)); }
QColor accentStrong() { return pick(QColor(127, 63, 152), QColor(177, 137, 192)); }

QColor channelRed() { return fromUnit(0.91, 0.36, 0.33); }
QColor channelGreen() { return fromUnit(0.30, 0.74, 0.43); }
QColor channelBlue() { return fromUnit(0.35, 0.56, 0.95); }

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QColor fromUnit(double r, double g, double b) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
}

QFont uiFont(double points, QFont::Weight weight) {
    QFont font(QStringLiteral("Geist"));
    font.setStyleHint(QFont::SansSerif);
    // The sizes are in interface points, one logical pixel each.
    font.setPointSizeF(points * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

QString formatNumber(const char* format, double value) {
    char buffer[64];
    if (std::string_view(format).find("ll") != std::string_view::npos) {
        const double rounded = std::round(value);
        if (!std::isfinite(rounded) || std::fabs(rounded) > 9.2e18) return QStringLiteral("–");
        std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(rounded));
    } else {
        std::snprintf(buffer, sizeof buffer, format, value);
    }
    return QString::fromUtf8(buffer);
}

}  // namespace klavora::editor::gradeui
