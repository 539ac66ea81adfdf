#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"
#include "KlavoraEditor/ui/menubar/AppMenuBar.h"
#include "KlavoraEditor/ui/workspace/StageFrameView.h"
#include "KlavoraEditor/ui/workspace/WorkbenchView.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"
#include "KlavoraEditor/ui/workspace/WorkspaceRegionHost.h"
#include "KlavoraEditor/ui/workspace/WorkspaceStageController.h"
#include "KlavoraEditor/ui/workspace/WorkspaceStageLayout.h"
#include "KlavoraEditor/ui/workspace/hold/DividerHoldNotifier.h"
#include "platform/media/video_composition.h"
#include "testsupport/temp_dir.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace klavora::editor;
using Layout = WorkspaceStageLayout;
using Kind = WorkspaceStageLayout::Divider::Kind;

namespace {

// Settings go to a folder of the test's own.
void ensureApplication() {
    static testsupport::TempDir* config = new testsupport::TempDir;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", config->path().c_str(), 1);
    static int argc = 1;
    static char name[] = "workspace-test";
    static char* argv[] = {name, nullptr};
    QCoreApplication::setOrganizationName("KlavoraWorkspaceTest");
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

// A project window's body in a shown window of the given size.
struct Workbench {
    std::unique_ptr<EditorSession> session;
    QWidget window;
    WorkbenchView* view = nullptr;
    explicit Workbench(QSize size = {1400, 1000}, bool drawerVisible = true) {
        session = std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>());
        session->setProductionDrawerVisible(drawerVisible);
        session->setContextDockVisible(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new WorkbenchView(*session, &window);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !stage().positioningPending(); }, 5000));
    }
    WorkspaceStageController& stage() { return *view->stage(); }
    WorkspaceSplitController* split(const char* autosaveName) {
        return view->findChild<WorkspaceSplitController*>(autosaveName);
    }
    QWidget* region(const char* name) { return view->findChild<QWidget*>(name); }
};

void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
    QMouseEvent event(type, local, widget->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags from `from` to each of `to` in the split's coordinates; answers the divider positions after each move.
std::vector<double> drag(WorkspaceSplitController* split, int divider, QPoint from, std::vector<QPoint> to) {
    std::vector<double> positions;
    sendMouse(split, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (auto point : to) {
        sendMouse(split, QEvent::MouseMove, point, Qt::LeftButton);
        positions.push_back(split->dividerPosition(divider));
    }
    sendMouse(split, QEvent::MouseButtonRelease, to.empty() ? from : to.back(), Qt::NoButton);
    return positions;
}

struct HoldLog {
    std::vector<std::pair<std::string, QWidget*>> notices;
    QMetaObject::Connection connection;
    HoldLog() {
        connection = QObject::connect(&DividerHoldNotifier::shared(), &DividerHoldNotifier::posted,
                                      [this](const QString& name, QWidget* window) {
                                          notices.emplace_back(name.toStdString(), window);
                                      });
    }
    ~HoldLog() { QObject::disconnect(connection); }
};

}  // namespace

TEST(WorkspaceStageLayout, TheShippedLayoutAndItsDividerRules) {
    auto layout = Layout::edit();
    EXPECT_EQ(layout, Layout::edit());
    const auto& root = layout.root;
    EXPECT_EQ(root.axis, Layout::Axis::rows);
    EXPECT_EQ(root.autosaveName, "klavora.stage.edit.rows.v3");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].minimumThickness, 300);
    EXPECT_EQ(root.children[0].canCollapse, std::optional<bool>(false));
    EXPECT_EQ(*root.children[1].node.region(), WorkspaceRegion::sequence);
    const auto* worklane = root.children[0].node.split();
    ASSERT_TRUE(worklane);
    EXPECT_EQ(worklane->autosaveName, "klavora.stage.edit.worklane.v3");
    std::vector<std::pair<WorkspaceRegion, double>> regions;
    for (const auto& child : worklane->children) regions.push_back({*child.node.region(), child.minimumThickness});
    EXPECT_EQ(regions, (std::vector<std::pair<WorkspaceRegion, double>>{
                           {WorkspaceRegion::drawer, 300}, {WorkspaceRegion::stage, 556}, {WorkspaceRegion::dock, 340}}));

    struct Case {
        Layout::Divider divider;
        double length;
        double position;
    };
    const std::vector<Case> cases = {
        {{Kind::fraction, 0.6}, 1001, 601},   {{Kind::fraction, 0.6}, 1000.5, 600}, {{Kind::fraction, 0.5}, 3, 2},
        {{Kind::leading, 430}, 1400, 430},    {{Kind::trailing, 340}, 1400, 1060},  {{Kind::trailing, 340}, 200, -140},
    };
    for (const auto& test : cases) EXPECT_EQ(test.divider.position(test.length), test.position) << test.length;

    std::vector<std::pair<int, double>> asked;
    auto record = [&](int index, double position) { asked.push_back({index, position}); };
    Layout::applyDividers(*worklane, 1400, false, record);
    EXPECT_EQ(asked, (std::vector<std::pair<int, double>>{{0, 430}, {1, 1060}}));
    asked.clear();
    Layout::applyDividers(*worklane, 1400, true, record);  // restored
    Layout::applyDividers(*worklane, 0, false, record);    // no length yet
    EXPECT_TRUE(asked.empty());

    auto changed = Layout::edit();
    changed.root.children[0].canCollapse.reset();
    EXPECT_NE(changed, layout);
}

TEST(WorkspaceStage, RegionsPanesAndTheFirstPlacementOfTheDividers) {
    ensureApplication();
    addWorkspacePane(WorkspaceRegion::dock, "Inspector", [](EditorSession&, QWidget* parent) {
        auto* pane = new QLabel("inspector pane", parent);
        pane->setObjectName("inspectorPane");
        return pane;
    });
    for (auto title : {"Media", "Effects"})
        addWorkspacePane(WorkspaceRegion::drawer, title, [](EditorSession&, QWidget* parent) { return new QWidget(parent); });

    Workbench bench;
    for (auto name : {"drawerRegion", "stageRegion", "dockRegion", "sequenceRegion"}) EXPECT_TRUE(bench.region(name)) << name;
    // A click deep inside a region walks up to its host.
    EXPECT_EQ(bench.region("dockRegion")->findChild<QLabel*>("inspectorPane")->parentWidget()->objectName(), "dockRegion");
    auto* tabs = bench.region("drawerRegion")->findChild<QTabWidget*>();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(1), "Effects");
    EXPECT_EQ(bench.region("sequenceRegion")->findChild<QLabel*>("notBuilt")->text(), "The timeline view is not built yet.");
    EXPECT_EQ(bench.region("stageRegion")->findChild<QLabel*>("notBuilt")->text(), "The viewer is not built yet.");

    auto* rows = bench.split("klavora.stage.edit.rows.v3");
    auto* worklane = bench.split("klavora.stage.edit.worklane.v3");
    ASSERT_TRUE(rows && worklane);
    EXPECT_EQ(rows->orientation(), Qt::Vertical);
    EXPECT_EQ(worklane->orientation(), Qt::Horizontal);
    // Holding priorities, thicknesses and collapsibility of the regions.
    EXPECT_EQ(worklane->holdingPriority(0), 260);
    EXPECT_EQ(worklane->holdingPriority(1), 250);
    EXPECT_EQ(worklane->holdingPriority(2), 262);
    EXPECT_EQ(worklane->maximumThickness(2), std::optional<int>(600));
    EXPECT_EQ(rows->minimumThickness(0), std::optional<int>(300));
    EXPECT_EQ(rows->minimumThickness(1), std::optional<int>(160));
    EXPECT_FALSE(rows->isCollapsible(0));
    EXPECT_FALSE(worklane->isCollapsible(0));

    // First start: 60 % of the height above the timeline, the drawer 430 from the left, the dock 340 from the right.
    EXPECT_NEAR(rows->dividerPosition(0), std::round(0.6 * rows->length()), 1);
    EXPECT_EQ(worklane->dividerPosition(0), 430);
    EXPECT_NEAR(worklane->dividerPosition(1), worklane->length() - 340, 1);
    EXPECT_GE(bench.region("dockRegion")->width(), 340);
}

TEST(WorkspaceStage, OnlySplitsWithoutSavedFramesArePlacedFromTheLayout) {
    ensureApplication();
    {
        Workbench first;
        auto* rows = first.split("klavora.stage.edit.rows.v3");
        rows->setSizes({400, rows->length() - 400 - rows->handleWidth()});
        first.stage().saveArrangement();
    }
    QSettings().remove(WorkspaceStageController::savedFramesKey("klavora.stage.edit.worklane.v3"));
    Workbench second;
    EXPECT_EQ(second.split("klavora.stage.edit.rows.v3")->dividerPosition(0), 400);  // restored
    auto* worklane = second.split("klavora.stage.edit.worklane.v3");
    EXPECT_EQ(worklane->dividerPosition(0), 430);  // placed from the layout
    EXPECT_NEAR(worklane->dividerPosition(1), worklane->length() - 340, 1);
}

TEST(WorkspaceSplit, DraggingOneDividerHoldsTheOtherItemsAndTellsTheWindow) {
    ensureApplication();
    Workbench bench;
    auto* worklane = bench.split("klavora.stage.edit.worklane.v3");
    const int y = worklane->height() / 2;
    const int dockWidth = bench.region("dockRegion")->width();
    const int divider = static_cast<int>(worklane->dividerPosition(0));
    HoldLog log;

    // 9 pixels off either side of the line: no drag.
    for (int x : {divider - 9, divider + worklane->handleWidth() + 8})
        EXPECT_TRUE(drag(worklane, 0, {x, y}, {{x + 100, y}}) == std::vector<double>{double(divider)}) << x;
    EXPECT_TRUE(log.notices.empty());

    // 8 pixels off: the drag follows the pointer, within the neighbours' limits.
    auto positions = drag(worklane, 0, {divider - 8, y}, {{480, y}, {0, y}, {worklane->width(), y}});
    const double stageEnd = worklane->dividerPosition(1);
    EXPECT_EQ(positions[0], 488);  // the pointer was 8 pixels before the line
    EXPECT_EQ(positions[1], 300);                                         // the drawer's minimum
    EXPECT_EQ(positions[2], stageEnd - 556 - worklane->handleWidth());  // the stage keeps 556
    EXPECT_EQ(bench.region("dockRegion")->width(), dockWidth);            // held during the drag
    ASSERT_EQ(log.notices.size(), 2u);
    EXPECT_EQ(log.notices[0], std::make_pair(std::string("klavora.dividerHold.begin"), &bench.window));
    EXPECT_EQ(log.notices[1], std::make_pair(std::string("klavora.dividerHold.end"), &bench.window));
    EXPECT_TRUE(worklane->dragHeldPriorities().empty());
    EXPECT_EQ(worklane->holdingPriority(2), 262);  // restored after the drag

    // During the hold the dock is held at the required priority.
    worklane->beginDividerHold(0);
    EXPECT_EQ(worklane->holdingPriority(2), WorkspaceSplitController::kRequiredPriority);
    EXPECT_EQ(worklane->dragHeldPriorities().size(), 1u);
    worklane->endDividerHold();
    EXPECT_EQ(worklane->holdingPriority(2), 262);

    // A press on an overlay above the divider leaves it alone.
    log.notices.clear();
    QWidget overlay(bench.view);
    overlay.setGeometry(bench.view->rect());
    overlay.show();
    overlay.raise();
    const QPoint line = worklane->mapTo(bench.view, QPoint(static_cast<int>(worklane->dividerPosition(0)), y));
    sendMouse(&overlay, QEvent::MouseButtonPress, line, Qt::LeftButton);
    sendMouse(&overlay, QEvent::MouseButtonRelease, line, Qt::NoButton);
    EXPECT_TRUE(log.notices.empty());

    // A sheet over the window leaves the click alone.
    QDialog sheet(&bench.window);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == &sheet; }, 5000));
    const int now = static_cast<int>(worklane->dividerPosition(0));
    EXPECT_FALSE(worklane->handleMouseDown(&bench.window, {now, y}));
    EXPECT_TRUE(log.notices.empty());
}

TEST(WorkspaceStage, TheDrawerAndDockFollowTheSession) {
    ensureApplication();
    Workbench hidden({1400, 1000}, false);
    EXPECT_TRUE(hidden.stage().isCollapsed(WorkspaceRegion::drawer));  // built collapsed
    EXPECT_EQ(hidden.stage().collapseAnimationsStarted(), 0u);

    Workbench bench;
    auto& stage = bench.stage();
    // Two changes within one turn of the event loop: no animation at all when they cancel out.
    bench.session->setContextDockVisible(false);
    bench.session->setContextDockVisible(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.collapseAnimationsStarted(), 0u);

    bench.session->setContextDockVisible(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.collapseAnimationsStarted() == 1; }, 5000));
    // Changing the wish during the animation leads to a second one once the first ends.
    bench.session->setContextDockVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.collapseAnimationsStarted() == 2; }, 5000));
    auto dock = stage.item(WorkspaceRegion::dock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.isCollapseAnimating(dock.item); }, 5000));
    EXPECT_FALSE(stage.isCollapsed(WorkspaceRegion::dock));
    EXPECT_GE(bench.region("dockRegion")->width(), 340);

    bench.session->setProductionDrawerVisible(false);
    auto drawer = stage.item(WorkspaceRegion::drawer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage.isCollapsed(WorkspaceRegion::drawer) && !stage.isCollapseAnimating(drawer.item); }, 5000));
    bench.session->setProductionDrawerVisible(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stage.isCollapsed(WorkspaceRegion::drawer) && !stage.isCollapseAnimating(drawer.item); }, 5000));
    EXPECT_EQ(bench.region("drawerRegion")->width(), 430);  // back where it was
}

TEST(WorkbenchView, SheetsFollowTheirSessionFlags) {
    ensureApplication();
    Workbench bench;
    bench.session->showShotTakesDialog.set(true);
    auto* sheet = bench.view->sheet(WorkspaceSheet::shotTakes);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->findChild<QLabel*>("notBuilt")->text(), "The shot takes view is not built yet.");
    sheet->reject();
    EXPECT_FALSE(bench.session->showShotTakesDialog());
    EXPECT_FALSE(bench.view->sheet(WorkspaceSheet::shotTakes));

    bench.session->showRevisionDialog.set(true);
    ASSERT_TRUE(bench.view->sheet(WorkspaceSheet::revisions));
    bench.session->showRevisionDialog.set(false);  // closed from the session's side
    EXPECT_FALSE(bench.view->sheet(WorkspaceSheet::revisions));
}

TEST(StageFrameView, PicturesAreLetterboxedAndConverted) {
    struct Case {
        QSize picture;
        QRect bounds;
        QRect placed;
    };
    const std::vector<Case> cases = {
        {{1920, 1080}, {0, 0, 1000, 1000}, {0, 219, 1000, 562}},  // wide: bars above and below
        {{1080, 1920}, {0, 0, 1000, 1000}, {219, 0, 562, 1000}},  // tall: bars at the sides
        {{100, 100}, {10, 10, 50, 80}, {10, 25, 50, 50}},
        {{0, 0}, {0, 0, 100, 100}, {}},
    };
    for (const auto& test : cases) EXPECT_EQ(StageFrameView::letterbox(test.picture, test.bounds), test.placed);

    // Clicks map back to fractions of the frame; the bars beside it are no part of it.
    const QRect placed(100, 0, 400, 300);
    EXPECT_EQ(StageFrameView::framePoint(placed, {100, 0}), QPointF(0.5 / 400, 0.5 / 300));
    EXPECT_EQ(StageFrameView::framePoint(placed, {299, 149}), QPointF(199.5 / 400, 149.5 / 300));
    EXPECT_EQ(StageFrameView::framePoint(placed, {499, 299}), QPointF(399.5 / 400, 299.5 / 300));
    for (QPoint outside : {QPoint(99, 150), QPoint(500, 150), QPoint(300, 300)})
        EXPECT_FALSE(StageFrameView::framePoint(placed, outside)) << outside.x() << "," << outside.y();
    EXPECT_FALSE(StageFrameView::framePoint({}, {0, 0}));

    platform::media::VideoFrame bgra{2, 1, 8, {0x10, 0x20, 0x30, 0xFF, 0x00, 0x00, 0xFF, 0xFF}, std::nullopt, nullptr};
    auto image = StageFrameView::toImage(bgra);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgba(0x30, 0x20, 0x10, 0xFF));
    EXPECT_EQ(image.pixel(1, 0), qRgba(0xFF, 0, 0, 0xFF));
    bgra.pixels.resize(4);  // shorter than its rows say: refused
    EXPECT_TRUE(StageFrameView::toImage(bgra).isNull());

    auto planar = std::make_shared<platform::media::PlanarPicture8>();
    planar->width = 2;
    planar->height = 2;
    planar->y = {235, 235, 16, 16};
    planar->cb = {128};
    planar->cr = {128};
    auto grey = StageFrameView::toImage({2, 2, 0, {}, std::nullopt, planar});
    EXPECT_EQ(grey.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(grey.pixel(0, 1), qRgb(0, 0, 0));
}

TEST(WorkbenchView, EveryProjectWindowGetsTheWorkspaceAndTheMainMenu) {
    ensureApplication();
    WorkbenchView::install();
    EditorSession session(false, std::make_shared<MemoryUserDefaults>());
    ProjectWindowContent window(session);
    EXPECT_TRUE(AppMenuBar::installOn(&window));
    window.resize(1400, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* bar = AppMenuBar::mainMenuOf(&window);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LT(bar->geometry().bottom(), window.titleBar()->geometry().top() + 1);  // at the top of the window
    auto* workbench = window.findChild<WorkbenchView*>("workbench");
    ASSERT_TRUE(workbench);
    for (auto name : {"drawerRegion", "stageRegion", "dockRegion", "sequenceRegion"})
        EXPECT_TRUE(workbench->findChild<QWidget*>(name)->isVisible()) << name;
}
