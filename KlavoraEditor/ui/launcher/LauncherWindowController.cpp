#include "KlavoraEditor/ui/launcher/LauncherWindowController.h"

#include <QGuiApplication>
#include <QScreen>

#include <memory>

namespace klavora::editor {
namespace {

std::unique_ptr<LauncherWindowController> instance;
LauncherActions pendingActions;

}  // namespace

void LauncherWindowController::install(LauncherActions actions) { pendingActions = std::move(actions); }

LauncherWindowController& LauncherWindowController::shared() {
    if (!instance) instance.reset(new LauncherWindowController(pendingActions));
    return *instance;
}

LauncherWindowController* LauncherWindowController::existing() { return instance.get(); }

LauncherWindowController::LauncherWindowController(LauncherActions actions)
    : window_(new QMainWindow()), view_(new LauncherView(std::move(actions), window_)) {
    window_->setObjectName("KlavoraEditorHomeWindow");
    window_->setWindowTitle("Klavora Editor");
    window_->setCentralWidget(view_);
    QSize size(1360, 1000);
    if (auto* screen = QGuiApplication::primaryScreen()) {
        auto available = screen->availableGeometry().size();
        size = QSize(std::min(static_cast<int>(available.width() * 0.92), 1360),
                     std::min(static_cast<int>(available.height() * 0.92), 1000));
    }
    window_->resize(size.expandedTo(QSize(884, 600)));
}

void LauncherWindowController::showWindow() {
    view_->reloadProjects();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace klavora::editor
