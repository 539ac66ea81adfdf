// KlavoraEditor: the video editor application and its own command-line client. A command exits
// with its status before any application is made; otherwise the editor runs visible (windows) or
// headless (no window); without a display Qt's offscreen platform stands in.

#include "KlavoraEditor/app/AppDelegate.h"
#include "KlavoraEditor/app/EditorLogSetup.h"
#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/server/cli/EditorCommandLine.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <unistd.h>

using namespace klavora::editor;

int main(int argc, char** argv) {
    Arguments arguments(argv, argv + argc);
    auto environment = EditorLaunch::processEnvironment();
    std::error_code ignored;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
    CommandLineIo io{std::cout, std::cerr, std::cin, environment, self.empty() ? arguments.front() : self};
    if (auto status = EditorCommandLine::run(arguments, io)) return *status;

    EditorLogSetup::start();
    bool hasDisplay = environment.count("DISPLAY") || environment.count("WAYLAND_DISPLAY");
    // Without a display there is nothing to show windows on: the editor still runs, offscreen.
    if (!hasDisplay) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication::setOrganizationName("Klavora");
    QApplication::setApplicationName("KlavoraEditor");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto appearance = EditorLaunch::launchAppearance(environment, arguments);
    EditorShell::shared().applyAppearance(appearance.value_or(EditorShell::storedAppearance()), appearance.has_value());
    AppDelegate::installTerminationSignals();
    if (!AppDelegate::applicationDidFinishLaunching(arguments)) return 1;
    int status = application.exec();
    AppDelegate::applicationWillTerminate();
    return status;
}
