#pragma once
// The one home window of the process, built once and kept for the life of the process; the shell
// shows it and orders it out.

#include "KlavoraEditor/ui/launcher/LauncherView.h"

#include <QMainWindow>

namespace klavora::editor {

class LauncherWindowController {
public:
    static void install(LauncherActions actions);  // before the first use of shared()
    static LauncherWindowController& shared();
    static LauncherWindowController* existing();  // none before the first shared()

    QMainWindow* window() { return window_; }
    LauncherView* view() { return view_; }
    void showWindow();

private:
    explicit LauncherWindowController(LauncherActions actions);
    QMainWindow* window_;
    LauncherView* view_;
};

}  // namespace klavora::editor
