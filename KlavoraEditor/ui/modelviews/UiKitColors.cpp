#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

namespace klavora::editor {
namespace {

QColor pick(Appearance appearance, QColor light, QColor dark) { return appearance == Appearance::Dark ? dark : light; }

}  // namespace

QColor panelBackgroundColor(Appearance a) { return pick(a, QColor(252, 252, 252), QColor(36, 36, 37)); }
QColor hairlineColor(Appearance a) { return pick(a, QColor(230, 230, 230), QColor::fromRgbF(232 / 255.0f, 232 / 255.0f, 234 / 255.0f, 0.09f)); }
QColor insetFillColor(Appearance a) { return pick(a, QColor::fromRgbF(0, 0, 0, 0.05f), QColor::fromRgbF(1, 1, 1, 0.05f)); }
QColor primaryTextColor(Appearance a) { return pick(a, QColor(34, 34, 37), QColor(232, 232, 234)); }
QColor subtleTextColor(Appearance a) { return pick(a, QColor(118, 118, 120), QColor(142, 142, 144)); }
QColor mutedTextColor(Appearance a) { return pick(a, QColor(103, 103, 105), QColor(161, 161, 162)); }
QColor iconColor(Appearance a) { return pick(a, QColor(135, 135, 137), QColor(125, 125, 127)); }
QColor errorTextColor() { return QColor(229, 79, 79); }

QString styleColor(const QColor& color) {
    return QString("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

}  // namespace klavora::editor
