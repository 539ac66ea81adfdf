#include "KlavoraEditor/ui/workbench/WorkbenchWindowSetup.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/ui/workbench/LibrarySelectionDeletion.h"
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"
#include "KlavoraEditor/ui/workspace/WorkspaceSplitController.h"
#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <QMessageBox>
#include <QPointer>

namespace klavora::editor {
namespace {

platform::pasteboard::Pasteboard& generalPasteboard() {
    static platform::pasteboard::QtPasteboard pasteboard;
    return pasteboard;
}

}  // namespace

void installWorkbenchWindows(std::function<void(ProjectDocument&)> becameActive) {
    // Workspace dividers leave presses alone while the window's controller shows an overlay.
    WorkspaceSplitController::windowOverlayQuery() = [](const QWidget* window) {
        auto* controller = dynamic_cast<WorkbenchWindow*>(MenuCommandTarget::forWindow(window));
        return controller && controller->overlayIsPresented();
    };
    ProjectDocument::windowControllerFactory() = [becameActive](ProjectDocument& document, QWidget* window) {
        auto* session = dynamic_cast<EditorSession*>(&document.sessionModel());
        if (!session) return;
        QPointer<QWidget> parent(window);
        auto deleteSelection = [parent](EditorSession& target) {
            deleteLibrarySelection(target, [parent](const QString& title) {
                return QMessageBox::question(parent, title, "You can undo this.") == QMessageBox::Yes;
            });
        };
        // The settings overlay lives in the launcher window and never covers a project window.
        auto* controller = new WorkbenchWindow(window, *session, generalPasteboard(), WorkbenchWindow::kSavedFrameName,
                                               [] { return false; }, [] {}, deleteSelection);
        controller->restoreSavedFrame();
        controller->installDividerHoldObservers(window);
        QPointer<ProjectDocument> weak(&document);
        controller->onBecameKey = [weak, becameActive] {
            if (weak && becameActive) becameActive(*weak);
        };
        controller->installEventMonitors();
    };
}

}  // namespace klavora::editor
