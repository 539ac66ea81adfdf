#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QApplication>

#include <sys/stat.h>

namespace documenttest {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);  // lives for the whole test run
    (void)app;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

PrivateHome::PrivateHome() {
    ensureApplication();
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "runtime");
    ::chmod((dir_ / "runtime").c_str(), 0700);
    env_.set("HOME", (dir_ / "home").string())
        .set("XDG_RUNTIME_DIR", (dir_ / "runtime").string())
        .set("XDG_DATA_HOME", (dir_ / "home/.local/share").string())
        .set("XDG_CONFIG_HOME", (dir_ / "home/.config").string());
}

}  // namespace documenttest
