#pragma once
// The UI kit's named colours that the timeline and its chrome draw with, each in a light and a dark
// form, and the interface font. Without an appearance they follow the editor's current one.

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QColor>
#include <QFont>

namespace klavora::editor::EditorPalette {

QColor timelineBackdrop(Appearance appearance = EditorAppearance::current());
QColor hairline(Appearance appearance = EditorAppearance::current());
QColor raisedSurface(Appearance appearance = EditorAppearance::current());
QColor primaryInk(Appearance appearance = EditorAppearance::current());
QColor secondaryInk(Appearance appearance = EditorAppearance::current());
QColor tertiaryInk(Appearance appearance = EditorAppearance::current());
QColor contrastInk(Appearance appearance = EditorAppearance::current());
QColor border(Appearance appearance = EditorAppearance::current());
QColor divider(Appearance appearance = EditorAppearance::current());
QColor violet(Appearance appearance = EditorAppearance::current());
QColor accent(Appearance appearance = EditorAppearance::current());
QColor canvas(Appearance appearance = EditorAppearance::current());
QColor videoLane(Appearance appearance = EditorAppearance::current());
QColor audioLane(Appearance appearance = EditorAppearance::current());
QColor imageLane(Appearance appearance = EditorAppearance::current());
QColor textLane(Appearance appearance = EditorAppearance::current());
QColor sequenceLane(Appearance appearance = EditorAppearance::current());
QColor waveform(Appearance appearance = EditorAppearance::current());
QColor danger();
QColor warning();
// The timeline's backdrop while the window's translucency is in effect.
QColor translucentBackdrop(Appearance appearance = EditorAppearance::current());

QColor withAlpha(QColor color, double alpha);

// The interface face at a size in points (the system's sans face when it is not installed).
QFont interfaceFont(double points, QFont::Weight weight = QFont::Normal);

}  // namespace klavora::editor::EditorPalette
