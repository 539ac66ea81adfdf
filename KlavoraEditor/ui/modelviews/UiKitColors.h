#pragma once
// The UI kit's named colours for sheets and panels, each with its light and dark form, and the
// style-sheet text of a colour. Without an appearance they follow the editor's current one.

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QColor>
#include <QString>

namespace klavora::editor {

QColor panelBackgroundColor(Appearance appearance = EditorAppearance::current());
QColor hairlineColor(Appearance appearance = EditorAppearance::current());
QColor insetFillColor(Appearance appearance = EditorAppearance::current());
QColor primaryTextColor(Appearance appearance = EditorAppearance::current());
QColor subtleTextColor(Appearance appearance = EditorAppearance::current());
QColor mutedTextColor(Appearance appearance = EditorAppearance::current());
QColor iconColor(Appearance appearance = EditorAppearance::current());
QColor errorTextColor();

// "rgba(r,g,b,a)" for Qt style sheets, alpha from 0 to 255.
QString styleColor(const QColor& color);

}  // namespace klavora::editor
