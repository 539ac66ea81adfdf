#pragma once
// The palette colours the library panel paints with, each in its light and dark form; they follow
// the editor's current appearance.

#include <QColor>

namespace klavora::editor::libraryui::palette {

QColor primaryInk();
QColor secondaryInk();
QColor mutedInk();
QColor faintInk();
QColor accentInk();
QColor alertInk();
QColor successInk();
QColor warningInk();
QColor selectionTint();
QColor videoTint();
QColor audioTint();
QColor imageTint();
QColor textTint();
QColor systemAccent();
QColor separatorLine();
QColor hoverFill();
QColor hoverStroke();
QColor fieldFill();
QColor plateOpaque();
QColor raisedFill();
QColor hairlineStroke();
QColor wellFill();
QColor toastFill();

// The colour at an opacity from 0 to 1.
QColor withOpacity(QColor color, double opacity);

}  // namespace klavora::editor::libraryui::palette
