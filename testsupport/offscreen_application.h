#pragma once
// One Qt application for widget tests, on the offscreen platform: no display needed.

#include <QApplication>

#include <cstdlib>

namespace testsupport {

inline void offscreenApplication() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "widget_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

}  // namespace testsupport
