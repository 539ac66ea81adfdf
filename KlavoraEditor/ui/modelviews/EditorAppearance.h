#pragma once
// The editor's light or dark appearance and the colours that follow it. Views read it when they
// paint, so switching the appearance needs a repaint, not a rebuild.

#include <QColor>

namespace klavora::editor {

enum class Appearance { Dark, Light };

class EditorAppearance {
public:
    static Appearance current();
    static void setCurrent(Appearance appearance);

    static QColor surface(Appearance appearance);
    static QColor hairline(Appearance appearance);

    // The user's "reduce motion" preference: animations become still pictures.
    static bool reduceMotion();
    static void setReduceMotion(bool reduce);
};

}  // namespace klavora::editor
