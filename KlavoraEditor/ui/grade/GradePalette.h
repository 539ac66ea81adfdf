#pragma once
// The colours and fonts the grading controls are drawn with: the UI kit's palette in its light and
// dark forms (following the editor's appearance), the curve channel colours and the interface font.

#include <QColor>
#include <QFont>
#include <QString>

namespace klavora::editor::gradeui {

QColor inkPrimary();
QColor inkStrong();
QColor inkSecondary();
QColor inkTertiary();
QColor inkQuaternary();
QColor surfaceBase();
QColor surfaceWell();
QColor hairline();
QColor gridLineFaint();
QColor trackFill();
QColor hoverFill();
QColor controlFill();
QColor accentColour();
QColor accentStrong();

QColor channelRed();
QColor channelGreen();
QColor channelBlue();

QColor withOpacity(QColor color, double opacity);
QColor fromUnit(double r, double g, double b);

// The interface font at a point size and weight (the system's sans face when the editor's own face
// is not installed).
QFont uiFont(double points, QFont::Weight weight = QFont::Normal);

// printf-style formatting of one number ("%.2f", "%lld" takes the value rounded half away from zero).
QString formatNumber(const char* format, double value);

}  // namespace klavora::editor::gradeui
