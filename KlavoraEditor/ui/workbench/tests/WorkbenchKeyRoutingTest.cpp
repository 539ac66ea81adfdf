// The window's key table: the order of sheet, overlay, typing, claims, library grid and table; what
// each kind of key does to the session; and keys arriving through the application as real events.
#include "KlavoraEditor/ui/workbench/tests/WorkbenchTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using workbenchtest::WorkbenchFixture;

class Claimant : public QObject, public KeyClaimant {
public:
    bool coversWindowPoint(QPoint) const override { return true; }
    void dropKeyboardKeys() override {}
    void releaseClaim() override {}
};

TEST(WorkbenchKeyRouting, SheetOverlayTypingAndClaimsComeBeforeTheTable) {
    WorkbenchFixture f;
    auto& s = f.session();
    f.activate();
    auto& c = *f.controller;

    // The settings overlay takes only a bare Escape, which closes it.
    f.overlay = true;
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Escape, Qt::ShiftModifier));
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_N, Qt::NoModifier));
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(f.overlayDismissals, 1);
    EXPECT_TRUE(s.snappingEnabled());

    // A claimed arrow reaches the control; a claimed "[" does not stop Option-"[" from trimming.
    Claimant claimant;
    c.keyClaims().setClaim({ClaimableKey::leftArrow, ClaimableKey::leftBracket}, &claimant);
    s.setCurrentFrame(10);
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Left, Qt::NoModifier));
    EXPECT_EQ(s.playheadState().timelineFrame, 10);
    s.selectedClipIds.set({"v1"});
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_BracketLeft, Qt::AltModifier));
    EXPECT_EQ(s.clip("v1")->startFrame, 0);
    EXPECT_EQ(s.clip("v1")->durationFrames, 20) << "the start trimmed to the playhead, rippled back";
    c.keyClaims().releaseAll();

    // While a field takes typing, every key passes.
    auto* field = new QLineEdit(f.window.get());
    f.window->layout()->addWidget(field);
    field->show();
    field->setFocus();
    ASSERT_TRUE(c.textInputIsActive());
    for (int key : {Qt::Key_K, Qt::Key_J, Qt::Key_Space, Qt::Key_Backspace})
        EXPECT_FALSE(c.routeKeyDown(key, Qt::NoModifier)) << key;
    field->clearFocus();

    // A sheet passes everything, Escape included.
    QDialog sheet(f.window.get());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    MenuItemState copy;
    copy.action = "copy:";
    EXPECT_TRUE(c.validateMenuItem(copy));
    EXPECT_FALSE(copy.enabled);
}

TEST(WorkbenchKeyRouting, TableKeysChangeToolsPlayheadAndSelection) {
    WorkbenchFixture f;
    auto& s = f.session();
    auto& c = *f.controller;
    struct ToolCase {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool taken;
        EditTool tool;
    };
    const ToolCase tools[] = {
        {Qt::Key_C, Qt::NoModifier, true, EditTool::razor},
        {Qt::Key_C, Qt::NoModifier, true, EditTool::razor},  // again: stays, still taken
        {Qt::Key_A, Qt::NoModifier, true, EditTool::pointer},
        {Qt::Key_B, Qt::ShiftModifier, true, EditTool::razor},
        {Qt::Key_V, Qt::ControlModifier, false, EditTool::razor},  // Command passes to the menu
        {Qt::Key_R, Qt::NoModifier, true, EditTool::rangeSelection},
        {Qt::Key_H, Qt::ShiftModifier, false, EditTool::rangeSelection},
        {Qt::Key_Z, Qt::NoModifier, true, EditTool::zoom},
        {Qt::Key_H, Qt::NoModifier, true, EditTool::hand},
    };
    for (const auto& t : tools) {
        EXPECT_EQ(c.routeKeyDown(t.key, t.modifiers), t.taken) << t.key;
        EXPECT_EQ(s.toolMode(), t.tool) << t.key;
    }

    // Arrows step the playhead; Option nudges only with a selection.
    s.setCurrentFrame(20);
    struct StepCase {
        int key;
        Qt::KeyboardModifiers modifiers;
        int64_t frame;
    };
    for (const auto& step : {StepCase{Qt::Key_Left, Qt::AltModifier, 19}, StepCase{Qt::Key_Left, Qt::ShiftModifier, 14},
                             StepCase{Qt::Key_Right, Qt::NoModifier, 15}, StepCase{Qt::Key_End, Qt::NoModifier, 60},
                             StepCase{Qt::Key_Home, Qt::NoModifier, 0}, StepCase{Qt::Key_Down, Qt::NoModifier, 30}}) {
        EXPECT_TRUE(c.routeKeyDown(step.key, step.modifiers));
        EXPECT_EQ(s.playheadState().timelineFrame, step.frame) << step.key;
    }
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Comma, Qt::NoModifier)) << "nothing to nudge";
    s.selectedClipIds.set({"v2"});
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Right, Qt::AltModifier));
    EXPECT_EQ(s.clip("v2")->startFrame, 31);
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Comma, Qt::NoModifier));
    EXPECT_EQ(s.clip("v2")->startFrame, 30);

    // Marks, snapping and zoom.
    s.setCurrentFrame(5);
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_I, Qt::ShiftModifier));
    s.setCurrentFrame(25);
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_O, Qt::NoModifier));
    EXPECT_EQ(s.selectedTimelineRange(), (SequenceRangeSelection{5, 25}));
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_N, Qt::NoModifier));
    EXPECT_FALSE(s.snappingEnabled());
    const double zoom = s.zoomScale();
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Plus, Qt::ShiftModifier)) << "Shift-= arrives as +";
    EXPECT_GT(s.zoomScale(), zoom);

    // Escape clears the selection and returns to the pointer; Delete is taken even with nothing to do.
    s.toolMode.set(EditTool::razor);
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(s.selectedClipIds().empty());
    EXPECT_FALSE(s.selectedTimelineRange());
    EXPECT_EQ(s.toolMode(), EditTool::pointer);
    const auto steps = f.undo().undoCount();
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Backspace, Qt::NoModifier));
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Delete, Qt::NoModifier)) << "forward delete passes without clips";
    EXPECT_EQ(f.undo().undoCount(), steps);
}

TEST(WorkbenchKeyRouting, EscapeAndReturnEndModesOneStepAtATime) {
    WorkbenchFixture f;
    auto& s = f.session();
    auto& c = *f.controller;
    s.selectedClipIds.set({"v1"});
    s.pendingSwapClipId.set("v1");
    s.cropEditingActive.set(true);
    s.transformEditingActive.set(true);
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(s.pendingSwapClipId());
    EXPECT_TRUE(s.cropEditingActive());
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(s.cropEditingActive());
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_FALSE(s.transformEditingActive());
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v1"});

    int cancelled = 0;
    c.cancelTimelineDrag = [&] { return ++cancelled == 1; };
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v1"}) << "the first Escape only ends the drag";
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(s.selectedClipIds().empty());
}

TEST(WorkbenchKeyRouting, LibraryArrowsAndReturnWorkOnTheGrid) {
    Timeline second = workbenchtest::sampleTimeline();
    second.id = "T2";
    second.name = "Second";
    for (Track& track : second.tracks) {
        track.id += "-2";
        track.clips.clear();  // clip ids are unique across the project
    }
    WorkbenchFixture f({workbenchtest::sampleTimeline(), second});
    auto& s = f.session();
    auto& c = *f.controller;
    const std::string a = s.createFolder("A", std::nullopt);
    const std::string b = s.createFolder("B", std::nullopt);
    s.mediaPanelOrderedItemIds.set({"folder-" + a, "folder-" + b, "timeline-T2"});
    s.mediaPanelColumnCount.set(2);
    s.focusedRegion.set(WorkspaceRegion::drawer);

    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Right, Qt::NoModifier));
    EXPECT_EQ(s.selectedFolderIds(), std::set<std::string>{a});
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(s.selectedTimelineIds(), std::set<std::string>{"T2"});
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Down, Qt::NoModifier));
    EXPECT_EQ(s.selectedTimelineIds(), std::set<std::string>{"T2"}) << "the last row stays";

    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(s.activeTimelineId, "T2");

    s.selectedTimelineIds.set({});
    s.selectedFolderIds.set({a, b});
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Return, Qt::NoModifier));
    s.selectedFolderIds.set({b});
    EXPECT_TRUE(c.routeKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_EQ(s.mediaPanelOpenFolderId(), b);
    EXPECT_FALSE(c.routeKeyDown(Qt::Key_Up, Qt::ShiftModifier)) << "Up with a modifier is not the grid's";
}

TEST(WorkbenchKeyRouting, RealKeyPressesReachTheTableOrTheFocusedField) {
    WorkbenchFixture f;
    auto& s = f.session();
    auto* field = new QLineEdit(f.window.get());
    f.window->layout()->addWidget(field);
    f.activate();
    field->clearFocus();

    workbenchtest::press(f.window.get(), Qt::Key_N, Qt::NoModifier, "n");
    EXPECT_FALSE(s.snappingEnabled()) << "the key table took N";

    field->setFocus();
    s.setCurrentFrame(10);
    workbenchtest::type(f.window.get(), "kj n");
    EXPECT_EQ(field->text(), "kj n");
    EXPECT_EQ(s.playheadState().timelineFrame, 10);
    EXPECT_FALSE(s.snappingEnabled());

    field->clearFocus();
    workbenchtest::press(f.window.get(), Qt::Key_Left);
    EXPECT_EQ(s.playheadState().timelineFrame, 9);
    workbenchtest::press(f.window.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(s.playheadState().timelineFrame, 4) << "each key acts once";

    // A claimed key is kept from menu shortcuts and reaches the focused control.
    Claimant claimant;
    f.controller->keyClaims().setClaim({ClaimableKey::rightArrow}, &claimant);
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Right, Qt::NoModifier);
    override.ignore();
    QApplication::sendEvent(f.window.get(), &override);
    EXPECT_TRUE(override.isAccepted());
    EXPECT_EQ(s.playheadState().timelineFrame, 4);
}

}  // namespace
}  // namespace klavora::editor
