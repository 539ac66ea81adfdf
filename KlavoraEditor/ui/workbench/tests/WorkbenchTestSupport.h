#pragma once
// A project window for the controller's tests: a package written to a private home and opened as
// the editor opens it, a plain top-level widget with the four workspace regions, an in-memory
// pasteboard and the window's controller, made and set up as the project document does.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"
#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"

#include <QLayout>
#include <QWidget>

#include <memory>

namespace klavora::editor::workbenchtest {

// Timeline "T1" with video track V1 (clips v1 [0, 30), v2 [30, 60)), video track V2 (empty) and
// audio track A1 (a1 [0, 30) linked to v1).
Timeline sampleTimeline();

// A left click in the middle of the widget, delivered as the application delivers one.
void click(QWidget* widget);
// A key press with its shortcut override, to the focused widget of `window` (or the window).
void press(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {});
void type(QWidget* window, const QString& text);
bool waitUntilActive(QWidget* window);

struct WorkbenchFixture {
    explicit WorkbenchFixture(std::vector<Timeline> timelines = {sampleTimeline()});
    ~WorkbenchFixture();

    EditorSession& session() { return static_cast<EditorSession&>(document->sessionModel()); }
    platform::foundation::UndoManager& undo() { return document->undoManager(); }
    // The widget of a region ("drawerRegion", ...): a plain child inside its named host.
    QWidget* regionChild(const char* region) const;
    void activate();
    std::vector<std::string> clipIds(std::size_t track) ;

    documenttest::PrivateHome home;
    std::unique_ptr<ProjectDocument> document;
    std::unique_ptr<QWidget> window;
    platform::pasteboard::MemoryPasteboard pasteboard;
    bool overlay = false;
    int overlayDismissals = 0;
    int libraryDeletions = 0;
    WorkbenchWindow* controller = nullptr;
};

}  // namespace klavora::editor::workbenchtest
