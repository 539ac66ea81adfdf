// The project window's controller as a whole: the saved frame and when it may be written, the
// minimum and held sizes, clicks that move the workspace focus and end stray text editing, key
// claims released when the window stops being active, and finished text edits leaving no undo steps.
#include "KlavoraEditor/ui/workbench/tests/WorkbenchTestSupport.h"

#include "KlavoraEditor/ui/workbench/WorkbenchWindowSetup.h"
#include "KlavoraEditor/ui/workspace/WorkspaceSplitController.h"
#include "KlavoraEditor/ui/workspace/hold/DividerHoldNotifier.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using workbenchtest::WorkbenchFixture;

class Claimant : public QObject, public KeyClaimant {
public:
    bool coversWindowPoint(QPoint) const override { return false; }
    void dropKeyboardKeys() override {}
    void releaseClaim() override { ++released; }
    int released = 0;
};

TEST(WorkbenchWindowFrame, AllowedSizeKeepsTheMinimumWithinTheScreenAndTheHeldSize) {
    struct Case {
        QSize proposed;
        std::optional<QSize> screen;
        std::optional<QSize> held;
        QSize expected;
    };
    const Case cases[] = {
        {{800, 500}, QSize(1440, 900), std::nullopt, {1200, 720}},
        {{800, 500}, QSize(1024, 640), std::nullopt, {1024, 640}},
        {{800, 500}, std::nullopt, std::nullopt, {1200, 720}},
        {{1600, 1000}, QSize(1440, 900), std::nullopt, {1600, 1000}},
        {{1600, 1000}, QSize(1440, 900), QSize(1300, 800), {1300, 800}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkbenchWindow::allowedFrameSize(c.proposed, c.screen, c.held), c.expected) << c.proposed.width();
}

TEST(WorkbenchWindowFrame, SavesOnlyWhenShownUnheldAndNotFullScreen) {
    WorkbenchFixture f;
    auto saved = [] { return QSettings().value(WorkbenchWindow::kSavedFrameName).toByteArray(); };
    f.controller->saveFrameIfAllowed();
    EXPECT_TRUE(saved().isEmpty()) << "a hidden window saves nothing";

    f.activate();
    f.window->setGeometry(10, 20, 1300, 800);
    EXPECT_FALSE(saved().isEmpty());
    const QByteArray before = saved();

    // A divider hold pins the frame: resizes are taken back and nothing is saved. Notices for
    // other windows change nothing.
    QWidget elsewhere;
    auto& notices = DividerHoldNotifier::shared();
    notices.post(DividerHoldNotifier::dividerHoldBegin, &elsewhere);
    EXPECT_FALSE(f.controller->dividerHoldFrame());
    notices.post(DividerHoldNotifier::dividerHoldBegin, f.window.get());
    ASSERT_TRUE(f.controller->dividerHoldFrame());
    EXPECT_EQ(f.controller->allowedFrameSize(QSize(2000, 2000)), f.controller->dividerHoldFrame()->size());
    f.window->resize(1400, 900);
    EXPECT_EQ(f.window->size(), QSize(1300, 800));
    f.window->move(50, 60);
    EXPECT_EQ(saved(), before);
    notices.post(DividerHoldNotifier::dividerHoldEnd, f.window.get());
    EXPECT_FALSE(f.controller->dividerHoldFrame());
    f.window->resize(1400, 900);
    EXPECT_EQ(f.window->size(), QSize(1400, 900));
    EXPECT_NE(saved(), before);

    // Full screen never overwrites the saved frame.
    const QByteArray windowed = saved();
    f.window->showFullScreen();
    f.controller->saveFrameIfAllowed();
    EXPECT_EQ(saved(), windowed);
    f.window->showNormal();

    // Restoring brings the saved frame back.
    const QRect kept = f.window->geometry();
    f.controller->beginDividerHold();  // moves while held are not saved
    f.window->setGeometry(100, 100, 1250, 750);
    f.controller->endDividerHold();
    EXPECT_TRUE(f.controller->restoreSavedFrame());
    EXPECT_EQ(f.window->geometry(), kept);
}

TEST(WorkbenchWindowFrame, AnEmptyNameNeitherRestoresNorSaves) {
    WorkbenchFixture f;
    QSettings().setValue(WorkbenchWindow::kSavedFrameName, QByteArray("stored"));
    QWidget window;
    WorkbenchWindow unnamed(&window, f.session(), f.pasteboard, QString(), {}, {}, {});
    unnamed.installEventMonitors();
    EXPECT_FALSE(unnamed.restoreSavedFrame());
    ASSERT_TRUE(workbenchtest::waitUntilActive(&window));
    window.resize(1300, 900);
    unnamed.saveFrameIfAllowed();
    EXPECT_EQ(QSettings().value(WorkbenchWindow::kSavedFrameName).toByteArray(), QByteArray("stored"));
}

TEST(WorkbenchWindowClicks, MoveTheWorkspaceFocusAndClearTheOtherSidesSelection) {
    WorkbenchFixture f;
    auto& s = f.session();
    f.activate();
    auto select = [&] {
        s.selectedClipIds.set({"v1"});
        s.selectedMediaAssetIds.set({"m"});
        s.selectedTimelineIds.set({"T1"});
        s.selectedFolderIds.set({"f"});
    };
    select();
    workbenchtest::click(f.regionChild("sequenceRegion"));
    EXPECT_EQ(s.focusedRegion(), WorkspaceRegion::sequence);
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v1"});
    EXPECT_TRUE(s.selectedMediaAssetIds().empty() && s.selectedTimelineIds().empty() && s.selectedFolderIds().empty());

    select();
    workbenchtest::click(f.regionChild("drawerRegion"));
    EXPECT_EQ(s.focusedRegion(), WorkspaceRegion::drawer);
    EXPECT_TRUE(s.selectedClipIds().empty());
    EXPECT_EQ(s.selectedFolderIds(), std::set<std::string>{"f"});

    workbenchtest::click(f.regionChild("stageRegion"));
    EXPECT_EQ(s.focusedRegion(), WorkspaceRegion::stage);

    // While the settings overlay covers the window, clicks change nothing.
    f.overlay = true;
    workbenchtest::click(f.regionChild("dockRegion"));
    EXPECT_EQ(s.focusedRegion(), WorkspaceRegion::stage);
}

TEST(WorkbenchWindowClicks, AClickOutsideTextEndsTheEditAndAClickOnTextKeepsIt) {
    WorkbenchFixture f;
    auto* field = new QLineEdit(f.regionChild("dockRegion")->parentWidget());
    field->setObjectName("nameField");
    f.regionChild("dockRegion")->parentWidget()->layout()->addWidget(field);
    auto* other = new QLineEdit(f.regionChild("stageRegion")->parentWidget());
    f.regionChild("stageRegion")->parentWidget()->layout()->addWidget(other);
    f.activate();

    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(f.controller->textInputIsActive());
    workbenchtest::click(other);
    EXPECT_TRUE(field->hasFocus()) << "a click on a text field leaves the edit alone";

    field->setFocus();
    workbenchtest::click(f.regionChild("sequenceRegion"));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_FALSE(f.controller->textInputIsActive());

    field->setReadOnly(true);
    field->setFocus();
    EXPECT_FALSE(f.controller->textInputIsActive()) << "a read-only field takes no typing";
}

TEST(WorkbenchWindowState, LosingActivationReleasesClaimsAndFinishedEditsLeaveNoUndoSteps) {
    WorkbenchFixture f;
    auto* field = new QLineEdit(f.window.get());
    f.window->layout()->addWidget(field);
    f.activate();
    EXPECT_EQ(KeyClaimHost::forWindow(field), f.controller);
    EXPECT_EQ(MenuCommandTarget::forWindow(field), f.controller);

    // Typing steps registered against the field go once the edit ends.
    field->setFocus();
    int typed = 0;
    f.undo().registerUndo(field, [&] { ++typed; });
    f.undo().setActionName("Typing");
    f.session().addMarkerAtPlayhead();
    ASSERT_EQ(f.undo().undoCount(), 2u);
    f.regionChild("stageRegion")->setFocusPolicy(Qt::StrongFocus);
    f.regionChild("stageRegion")->setFocus();
    EXPECT_EQ(f.undo().undoCount(), 1u);
    EXPECT_EQ(f.undo().undoActionName(), "Add Marker");

    Claimant claimant;
    f.controller->keyClaims().setClaim({ClaimableKey::leftArrow}, &claimant);
    QWidget other;
    ASSERT_TRUE(workbenchtest::waitUntilActive(&other));
    EXPECT_EQ(claimant.released, 1);
    EXPECT_TRUE(f.controller->keyClaims().claimedKeys().empty());

    // Clicks on a window that is not active change nothing.
    workbenchtest::click(f.regionChild("drawerRegion"));
    EXPECT_NE(f.session().focusedRegion(), WorkspaceRegion::drawer);
}

TEST(WorkbenchWindowState, BecomingActiveRunsTheHook) {
    WorkbenchFixture f;
    int became = 0;
    f.controller->onBecameKey = [&] { ++became; };
    f.activate();
    EXPECT_EQ(became, 1);
}

TEST(WorkbenchWindowSetup, EveryProjectWindowGetsItsController) {
    WorkbenchFixture f;
    int became = 0;
    installWorkbenchWindows([&](ProjectDocument& document) {
        EXPECT_EQ(&document, f.document.get());
        ++became;
    });
    QWidget* window = f.document->makeWindowControllers();
    ProjectDocument::windowControllerFactory() = nullptr;
    ASSERT_TRUE(window);
    auto* controller = dynamic_cast<WorkbenchWindow*>(MenuCommandTarget::forWindow(window));
    ASSERT_TRUE(controller);
    EXPECT_EQ(&controller->sessionModel(), &f.session());
    EXPECT_EQ(KeyClaimHost::forWindow(window), controller);
    ASSERT_TRUE(workbenchtest::waitUntilActive(window));
    EXPECT_EQ(became, 1);
    EXPECT_TRUE(controller->performMenuAction("addSequenceCue:"));
    EXPECT_EQ(f.undo().undoActionName(), "Add Marker");
    delete window;
    EXPECT_FALSE(f.document->projectWindow());
}

TEST(WorkbenchWindowSetup, WorkspaceDividersLeavePressesAloneWhileTheControllerShowsAnOverlay) {
    WorkbenchFixture f;
    installWorkbenchWindows({});
    ProjectDocument::windowControllerFactory() = nullptr;
    auto* split = new WorkspaceSplitController(Qt::Horizontal, f.window.get());
    split->addItem(new QWidget);
    split->addItem(new QWidget);
    split->setGeometry(0, 0, 600, 200);
    f.activate();
    split->setDividerPosition(0, 300);
    const QPoint line(static_cast<int>(split->dividerPosition(0)), 100);

    f.overlay = true;
    EXPECT_FALSE(split->handleMouseDown(f.window.get(), line));
    EXPECT_FALSE(split->isDragging());
    f.overlay = false;
    EXPECT_TRUE(split->handleMouseDown(f.window.get(), line));
    EXPECT_TRUE(split->isDragging());
    QMouseEvent release(QEvent::MouseButtonRelease, line, split->mapToGlobal(line), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(split, &release);
    WorkspaceSplitController::windowOverlayQuery() = nullptr;
}

}  // namespace
}  // namespace klavora::editor
