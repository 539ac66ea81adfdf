// The timeline pane in a project window, as the editor builds it: a project package opened as a
// document, the pane made by the workspace from its registration, the window's controller, and
// pointer input on the real surface. The registration is process-wide, so the test runs in a child
// process of its own.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"
#include "KlavoraEditor/ui/timeline/pane/SequencePane.h"
#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"
#include "KlavoraEditor/ui/workbench/WorkbenchWindow.h"
#include "KlavoraEditor/ui/workspace/WorkbenchView.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"
#include "testsupport/child_test.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace klavora::editor;
using namespace klavora::editor::timelineviewtest;

namespace {

constexpr const char* kChild = "KLAVORA_TIMELINE_PANE_CHILD";

struct ProjectWindow {
    documenttest::PrivateHome home;
    std::unique_ptr<ProjectDocument> document;
    platform::pasteboard::MemoryPasteboard pasteboard;
    std::unique_ptr<QWidget> window;
    WorkbenchWindow* controller = nullptr;
    SequencePane* pane = nullptr;

    std::filesystem::path package;

    ProjectWindow() {
        documenttest::ensureApplication();
        package = home / "Timeline.klproject";
        ProjectFormat project;
        project.timelines = {twoClipTimeline()};
        project.timelines[0].settingsConfigured = true;
        PackageSnapshot snapshot;
        snapshot.timeline = ProjectFormat::encode(project);
        ProjectPackageStore::save(snapshot, package);
        document = std::make_unique<ProjectDocument>(
            std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>()));
        std::exception_ptr error;
        EXPECT_TRUE(document->readFromURL(package, &error));
        document->materializeForEditing();

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new WorkbenchView(session(), window.get()));
        controller = new WorkbenchWindow(window.get(), session(), pasteboard, "", [] { return false; }, [] {},
                                         [](EditorSession&) {});
        window->resize(1400, 1000);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        pane = dynamic_cast<SequencePane*>(window->findChild<QWidget*>("sequencePane"));
        EXPECT_TRUE(pane);
        if (pane) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return session().timelineVisibleWidth() > 0; }, 5000));
        }
        QCoreApplication::processEvents();
    }
    ~ProjectWindow() { window.reset(); }

    EditorSession& session() { return static_cast<EditorSession&>(document->sessionModel()); }
    platform::foundation::UndoManager& undo() { return document->undoManager(); }
    SequenceSurface* surface() { return pane->surface(); }
    QRectF clipRect(const std::string& id) {
        const auto& tracks = session().activeTimeline().tracks;
        for (std::size_t lane = 0; lane < tracks.size(); ++lane)
            for (const Clip& clip : tracks[lane].clips)
                if (clip.id == id) return surface()->geometry().clipRect(clip, static_cast<int64_t>(lane));
        ADD_FAILURE() << "no clip " << id;
        return {};
    }
    // A press in the card's lower half (its body, away from the name band and the trim ends), then
    // moves by `dx` in steps.
    void dragBody(const std::string& id, double dx, bool release = true) {
        const QRectF rect = clipRect(id);
        const QPointF from(rect.center().x(), rect.top() + rect.height() * 0.75);
        mouse(surface(), QEvent::MouseMove, from, Qt::NoButton);
        mouse(surface(), QEvent::MouseButtonPress, from);
        for (int step = 1; step <= 4; ++step) mouse(surface(), QEvent::MouseMove, from + QPointF(dx * step / 4, 0));
        if (release) mouse(surface(), QEvent::MouseButtonRelease, from + QPointF(dx, 0));
    }
};

}  // namespace

TEST(TimelinePaneInProjectWindow, DragsMovesClipsAndRightClickOpensTheClipMenu) {
    if (testsupport::child_setting(kChild).empty()) {
        const auto child = testsupport::run_test_in_child(
            "TimelinePaneInProjectWindow.DragsMovesClipsAndRightClickOpensTheClipMenu", {{kChild, "1"}});
        EXPECT_TRUE(child.passed()) << child.output.out << child.output.err;
        return;
    }
    addWorkspacePane(WorkspaceRegion::sequence, "Timeline", makeSequencePane);
    ProjectWindow project;
    ASSERT_TRUE(project.pane);
    EditorSession& session = project.session();
    session.snappingEnabled.set(false);

    // A drag of v2 to the right moves it, as one undo step.
    const std::size_t steps = project.undo().undoCount();
    const double perFrame = project.surface()->geometry().pixelsPerFrame;
    project.dragBody("v2", 20 * perFrame);
    ASSERT_TRUE(session.clip("v2"));
    EXPECT_NEAR(session.clip("v2")->startFrame, 60, 1);
    EXPECT_EQ(project.undo().undoCount(), steps + 1);
    EXPECT_EQ(project.undo().undoActionName(), "Move Clip");
    project.undo().undo();
    EXPECT_EQ(session.clip("v2")->startFrame, 40);

    // Escape in the project window abandons a drag in progress: nothing moves.
    project.dragBody("v2", 10 * perFrame, false);
    EXPECT_TRUE(project.controller->routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    mouse(project.surface(), QEvent::MouseButtonRelease, project.clipRect("v2").center());
    EXPECT_EQ(session.clip("v2")->startFrame, 40);

    // A right click on a clip opens the clip menu and selects the clip.
    session.selectedClipIds.set({});
    const QPoint point = project.clipRect("v1").center().toPoint();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point, project.surface()->mapToGlobal(point));
    QApplication::sendEvent(project.surface(), &rightClick);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_GE(menu->actions().size(), 4);
    EXPECT_TRUE(session.selectedClipIds().count("v1"));
    menu->close();

    // What the window shows: the track headers and the lanes with their clips.
    session.setTrackControlsVisible(true);
    project.pane->updateFromSession();
    EXPECT_FALSE(project.pane->headers()->isHidden());
    EXPECT_EQ(project.pane->headers()->width(), 84);
    const QImage shot = project.window->grab().toImage();
    // With a folder named, the picture and the project are kept there (to open it in the editor).
    if (const char* folder = std::getenv("KLAVORA_TIMELINE_SHOT")) {
        shot.save(QString(folder) + "/timeline-pane.png");
        std::filesystem::copy(project.package, std::filesystem::path(folder) / "Timeline.klproject",
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
}
