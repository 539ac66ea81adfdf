#pragma once
// What the clip card tests share: an offscreen application, white canvases to paint on, colour
// checks with a tolerance for antialiasing, and clips to paint.

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <QApplication>
#include <QColor>
#include <QImage>

#include <cmath>
#include <cstdlib>
#include <string>

namespace klavora::editor::cardtest {

inline void app() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

inline QImage canvas(int width = 400, int height = 200) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// `color` drawn at `alpha` over white.
inline QColor overWhite(const QColor& color, double alpha) {
    const auto mix = [alpha](int c) { return static_cast<int>(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string describe(const QColor& c) {
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue());
}

// A clip of media "media-<id>" of the kind.
using testing::makeClip;

}  // namespace klavora::editor::cardtest
