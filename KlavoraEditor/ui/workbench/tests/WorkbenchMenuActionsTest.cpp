// The main menu's editing commands on a real project: the overlay and typing guards, validation with
// the Undo title and check marks, copy and paste of clips as one undo step, delete closing the gap,
// nest and break apart undone, speed, link and detach, select all per region, and the frame save guard.
#include "KlavoraEditor/ui/workbench/tests/WorkbenchTestSupport.h"

#include "KlavoraEditor/ui/workbench/LibrarySelectionDeletion.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using workbenchtest::WorkbenchFixture;

MenuItemState item(const char* action, QString key = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    MenuItemState state;
    state.action = action;
    state.keyEquivalent = std::move(key);
    state.modifiers = modifiers;
    return state;
}

bool enabled(WorkbenchWindow& controller, const char* action, QString key = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    auto state = item(action, std::move(key), modifiers);
    EXPECT_TRUE(controller.validateMenuItem(state)) << action;
    return state.enabled;
}

TEST(WorkbenchMenuActions, UnknownActionsAreNotThisTargets) {
    WorkbenchFixture f;
    EXPECT_FALSE(f.controller->performMenuAction("orderFrontFontPanel:"));
    auto state = item("orderFrontFontPanel:");
    EXPECT_FALSE(f.controller->validateMenuItem(state));
}

TEST(WorkbenchMenuActions, TheOverlayDisablesEverythingAndGuardedActionsDoNothing) {
    WorkbenchFixture f;
    auto& s = f.session();
    s.focusedRegion.set(WorkspaceRegion::sequence);
    s.selectedClipIds.set({"v2"});
    s.addMarkerAtPlayhead();
    f.overlay = true;
    for (const char* action : {"copy:", "cut:", "paste:", "undo:", "redo:", "selectAll:", "deselectAll:",
                               "replaceWithGap:", "deleteClosingGap:", "togglePlaybackLoop:", "nestSelection:"})
        EXPECT_FALSE(enabled(*f.controller, action)) << action;
    for (const char* action : {"copy:", "cut:", "undo:", "selectAll:", "deselectAll:", "replaceWithGap:", "deleteClosingGap:"})
        EXPECT_TRUE(f.controller->performMenuAction(action));
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v2"});
    EXPECT_EQ(f.clipIds(0), (std::vector<std::string>{"v1", "v2"}));
    EXPECT_FALSE(s.canPasteCopiedClips(f.pasteboard));
    EXPECT_EQ(s.activeTimeline().markers.size(), 1u) << "undo did nothing";
}

TEST(WorkbenchMenuActions, TypingDisablesItemsWithPlainKeysOnly) {
    WorkbenchFixture f;
    auto* field = new QLineEdit(f.window.get());
    f.window->layout()->addWidget(field);
    f.session().focusedRegion.set(WorkspaceRegion::sequence);
    f.session().selectedClipIds.set({"v1", "a1"});
    f.activate();
    field->setFocus();
    ASSERT_TRUE(f.controller->textInputIsActive());
    EXPECT_FALSE(enabled(*f.controller, "markRangeStart:", "i"));
    EXPECT_FALSE(enabled(*f.controller, "playPause:", " "));
    EXPECT_FALSE(enabled(*f.controller, "bladeAtPlayhead:", "k", Qt::ControlModifier)) << "its own typing guard";
    EXPECT_TRUE(enabled(*f.controller, "copy:", "c", Qt::ControlModifier));
    EXPECT_TRUE(enabled(*f.controller, "addSequenceCue:", "m", Qt::ControlModifier));
    f.controller->performMenuAction("bladeAtPlayhead:");
    EXPECT_EQ(f.clipIds(0).size(), 2u);
}

TEST(WorkbenchMenuActions, UndoIsTitledAfterTheLastStepAndChecksFollowTheSession) {
    WorkbenchFixture f;
    auto undo = item("undo:");
    f.controller->validateMenuItem(undo);
    EXPECT_EQ(undo.title, QString("Undo"));
    EXPECT_FALSE(undo.enabled);

    f.controller->performMenuAction("addSequenceCue:");
    f.controller->validateMenuItem(undo);
    EXPECT_EQ(undo.title, QString("Undo Add Marker"));
    EXPECT_TRUE(undo.enabled);
    f.controller->performMenuAction("undo:");
    auto redo = item("redo:");
    f.controller->validateMenuItem(redo);
    EXPECT_EQ(redo.title, QString("Redo Add Marker"));
    EXPECT_TRUE(f.session().activeTimeline().markers.empty());

    for (const char* action : {"toggleSnapping:", "togglePlaybackLoop:", "toggleWorkspaceLibrary:", "toggleRetimeRipple:"}) {
        auto before = item(action);
        f.controller->validateMenuItem(before);
        ASSERT_TRUE(before.checked) << action;
        f.controller->performMenuAction(action);
        auto after = item(action);
        f.controller->validateMenuItem(after);
        EXPECT_EQ(*after.checked, !*before.checked) << action;
    }
}

TEST(WorkbenchMenuActions, CopyAndPasteClipsInTheSequenceIsOneUndoStep) {
    WorkbenchFixture f;
    auto& s = f.session();
    s.focusedRegion.set(WorkspaceRegion::stage);
    s.selectedClipIds.set({"v2"});
    EXPECT_FALSE(enabled(*f.controller, "copy:"));
    s.focusedRegion.set(WorkspaceRegion::sequence);
    EXPECT_FALSE(enabled(*f.controller, "paste:"));
    ASSERT_TRUE(enabled(*f.controller, "copy:"));
    f.controller->performMenuAction("copy:");
    ASSERT_TRUE(enabled(*f.controller, "paste:"));

    s.setCurrentFrame(100);
    const std::size_t steps = f.undo().undoCount();
    f.controller->performMenuAction("paste:");
    EXPECT_EQ(f.undo().undoCount(), steps + 1);
    ASSERT_EQ(f.clipIds(0).size(), 3u);
    EXPECT_EQ(s.activeTimeline().tracks[0].clips[2].startFrame, 100);
    f.controller->performMenuAction("undo:");
    EXPECT_EQ(f.clipIds(0), (std::vector<std::string>{"v1", "v2"}));
}

TEST(WorkbenchMenuActions, CutCopiesThenClosesTheGapAndDeleteClosesASelectedGap) {
    WorkbenchFixture f;
    auto& s = f.session();
    s.focusedRegion.set(WorkspaceRegion::sequence);
    s.selectedClipIds.set({"v1"});
    f.controller->performMenuAction("cut:");
    EXPECT_TRUE(s.canPasteCopiedClips(f.pasteboard));
    ASSERT_EQ(f.clipIds(0), std::vector<std::string>{"v2"});
    EXPECT_EQ(s.activeTimeline().tracks[0].clips[0].startFrame, 0) << "the hole closed";
    EXPECT_EQ(f.undo().undoActionName(), "Delete");
    f.controller->performMenuAction("undo:");
    EXPECT_EQ(f.clipIds(0), (std::vector<std::string>{"v1", "v2"}));

    // Replace with Gap leaves the hole; Delete with the gap selected closes it.
    s.selectedClipIds.set({"v1"});
    f.controller->performMenuAction("replaceWithGap:");
    EXPECT_EQ(f.undo().undoActionName(), "Replace Clip with Gap");
    EXPECT_EQ(s.activeTimeline().tracks[0].clips[0].startFrame, 30);
    s.selectedClipIds.set({});
    s.selectedGap.set(SelectedGap{0, {0, 30}});
    ASSERT_TRUE(enabled(*f.controller, "deleteClosingGap:"));
    f.controller->performMenuAction("deleteClosingGap:");
    EXPECT_EQ(f.undo().undoActionName(), "Delete Gap");
    EXPECT_EQ(s.activeTimeline().tracks[0].clips[0].startFrame, 0);
    EXPECT_FALSE(s.selectedGap());

    // In the library, Delete asks the library to delete its selection.
    s.focusedRegion.set(WorkspaceRegion::drawer);
    s.selectedFolderIds.set({"f"});
    f.controller->performMenuAction("deleteClosingGap:");
    EXPECT_EQ(f.libraryDeletions, 1);
}

TEST(WorkbenchMenuActions, NestThenBreakApartAndUndoRestoresTheTimeline) {
    WorkbenchFixture f;
    auto& s = f.session();
    const Timeline original = s.activeTimeline();
    s.selectedClipIds.set({"v1", "v2"});
    ASSERT_TRUE(enabled(*f.controller, "nestSelection:"));
    EXPECT_FALSE(enabled(*f.controller, "breakApartNest:"));
    f.controller->performMenuAction("nestSelection:");
    ASSERT_EQ(s.timelines.size(), 2u);
    ASSERT_EQ(s.selectedClipIds().size(), 1u);
    ASSERT_TRUE(enabled(*f.controller, "breakApartNest:"));
    f.controller->performMenuAction("breakApartNest:");
    EXPECT_EQ(f.undo().undoActionName(), "Break Apart Nest");
    for (const Track& track : s.activeTimeline().tracks)
        for (const Clip& clip : track.clips) EXPECT_NE(clip.mediaType, MediaKind::sequence);

    f.controller->performMenuAction("undo:");
    f.controller->performMenuAction("undo:");
    EXPECT_EQ(s.activeTimeline().tracks, original.tracks);
}

TEST(WorkbenchMenuActions, SpeedNeedsAClipAndNamesItsStep) {
    WorkbenchFixture f;
    auto& s = f.session();
    EXPECT_FALSE(enabled(*f.controller, "setSpeedDouble:"));
    f.controller->performMenuAction("setSpeedDouble:");
    ASSERT_TRUE(s.mediaPanelToast);
    EXPECT_EQ(s.mediaPanelToast->message, WorkbenchWindow::kSpeedNotice);
    EXPECT_EQ(f.undo().undoCount(), 0u);

    s.dismissMediaPanelToast();
    f.controller->performMenuAction("resetSpeed:");
    EXPECT_FALSE(s.mediaPanelToast) << "reset stays silent";

    s.selectedClipIds.set({"v2"});
    f.controller->performMenuAction("setSpeedDouble:");
    EXPECT_EQ(f.undo().undoActionName(), "Set Speed");
    EXPECT_DOUBLE_EQ(s.clip("v2")->speed, 2.0);
}

TEST(WorkbenchMenuActions, LinkAndDetachAudio) {
    WorkbenchFixture f;
    auto& s = f.session();
    s.selectedClipIds.set({"v2"});
    const std::size_t steps = f.undo().undoCount();
    f.controller->performMenuAction("linkSelection:");
    EXPECT_EQ(f.undo().undoCount(), steps) << "one clip links nothing";
    EXPECT_FALSE(enabled(*f.controller, "detachAudioFromSelection:"));

    s.selectedClipIds.set({"v1", "a1"});
    EXPECT_FALSE(enabled(*f.controller, "linkSelection:")) << "already one group";
    ASSERT_TRUE(enabled(*f.controller, "detachAudioFromSelection:"));
    f.controller->performMenuAction("detachAudioFromSelection:");
    EXPECT_EQ(f.undo().undoActionName(), "Detach Audio");
    EXPECT_FALSE(s.clip("v1")->linkGroupId);
    EXPECT_FALSE(s.clip("a1")->linkGroupId);
    ASSERT_TRUE(enabled(*f.controller, "linkSelection:"));
    f.controller->performMenuAction("linkSelection:");
    EXPECT_EQ(f.undo().undoActionName(), "Link");
    ASSERT_TRUE(s.clip("v1")->linkGroupId);
    EXPECT_EQ(s.clip("v1")->linkGroupId, s.clip("a1")->linkGroupId);
}

TEST(WorkbenchMenuActions, SelectAllFollowsTheFocusedRegion) {
    WorkbenchFixture f;
    auto& s = f.session();
    const std::string folder = s.createFolder("Shots", std::nullopt);
    s.mediaPanelOrderedItemIds.set({"folder-" + folder, "timeline-T1", "unknown-asset"});
    s.selectedClipIds.set({"v1"});

    s.focusedRegion.set(WorkspaceRegion::stage);
    EXPECT_FALSE(enabled(*f.controller, "selectAll:"));
    f.controller->performMenuAction("selectAll:");
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v1"});

    s.focusedRegion.set(WorkspaceRegion::drawer);
    ASSERT_TRUE(enabled(*f.controller, "selectAll:"));
    f.controller->performMenuAction("selectAll:");
    EXPECT_EQ(s.selectedFolderIds(), std::set<std::string>{folder});
    EXPECT_EQ(s.selectedTimelineIds(), std::set<std::string>{"T1"});
    EXPECT_TRUE(s.selectedMediaAssetIds().empty()) << "only known items";
    EXPECT_TRUE(s.selectedClipIds().empty());
    f.controller->performMenuAction("deselectAll:");
    EXPECT_TRUE(s.selectedFolderIds().empty() && s.selectedTimelineIds().empty());

    s.focusedRegion.set(WorkspaceRegion::sequence);
    f.controller->performMenuAction("selectAll:");
    EXPECT_EQ(s.selectedClipIds(), (std::set<std::string>{"v1", "v2", "a1"}));
}

TEST(WorkbenchMenuActions, EditingModesAndPlayheadJumps) {
    WorkbenchFixture f({[] {
        Timeline empty = workbenchtest::sampleTimeline();
        for (Track& track : empty.tracks) track.clips.clear();
        return empty;
    }()});
    auto& s = f.session();
    s.transformEditingActive.set(true);
    f.controller->performMenuAction("toggleCropEditing:");
    EXPECT_TRUE(s.cropEditingActive());
    EXPECT_FALSE(s.transformEditingActive());

    s.setCurrentFrame(12);
    f.controller->performMenuAction("goToEnd:");
    EXPECT_EQ(s.playheadState().timelineFrame, 0);

    // An empty timeline has no frame to save: the command is disabled and asks nothing.
    int asked = 0;
    f.controller->chooseFrameDestination = [&](QWidget*, const QString&, const QString&) {
        ++asked;
        return std::optional<std::filesystem::path>();
    };
    EXPECT_FALSE(enabled(*f.controller, "saveStageImage:"));
    f.controller->performMenuAction("saveStageImage:");
    EXPECT_EQ(asked, 0);
}

TEST(WorkbenchMenuActions, SaveStageImageOffersTheFrameName) {
    WorkbenchFixture f;
    f.session().setCurrentFrame(7);
    ASSERT_TRUE(enabled(*f.controller, "saveStageImage:"));
    QString offered;
    f.controller->chooseFrameDestination = [&](QWidget*, const QString& title, const QString& name) {
        EXPECT_EQ(title, "Save Current Frame");
        offered = name;
        return std::optional<std::filesystem::path>();  // cancelled
    };
    f.controller->performMenuAction("saveStageImage:");
    EXPECT_EQ(offered, "Frame-7.png");
}

TEST(WorkbenchMenuActions, CrossDissolveGoesToTheSelectionAndTheCutAfterIt) {
    WorkbenchFixture f;
    auto& s = f.session();
    s.setCurrentFrame(5);
    EXPECT_FALSE(enabled(*f.controller, "addDefaultTransition:")) << "no cut under the playhead";
    s.setCurrentFrame(30);
    ASSERT_TRUE(enabled(*f.controller, "addDefaultTransition:"));
    f.controller->performMenuAction("addDefaultTransition:");
    EXPECT_EQ(f.undo().undoActionName(), "Add Cross Dissolve");
    EXPECT_EQ(s.selectedClipIds(), std::set<std::string>{"v2"});
    ASSERT_TRUE(s.clip("v2")->incomingTransition);
    EXPECT_EQ(s.clip("v2")->incomingTransition->durationFrames, 15);

    s.selectedClipIds.set({"v1"});
    EXPECT_EQ(s.crossDissolveTargetClipIds(), (std::vector<std::string>{"v1", "v2"}));
}

TEST(LibrarySelectionDeletionTest, KeepsOneTimelineAsksAndDeletesAsOneStep) {
    Timeline second = workbenchtest::sampleTimeline();
    second.id = "T2";
    for (Track& track : second.tracks) {
        track.id += "-2";
        track.clips.clear();
    }
    WorkbenchFixture f({workbenchtest::sampleTimeline(), second});
    auto& s = f.session();
    const std::string folder = s.createFolder("Shots", std::nullopt);
    const std::size_t steps = f.undo().undoCount();
    QStringList asked;
    auto answer = [&](bool yes) {
        return [&asked, yes](const QString& title) {
            asked << title;
            return yes;
        };
    };

    s.selectedTimelineIds.set({"T1", "T2"});
    deleteLibrarySelection(s, answer(true));
    ASSERT_TRUE(s.mediaPanelToast);
    EXPECT_EQ(s.mediaPanelToast->message, kLastTimelineSelectionNotice);
    EXPECT_TRUE(asked.isEmpty());

    s.selectedTimelineIds.set({"T2"});
    s.selectedFolderIds.set({folder});
    deleteLibrarySelection(s, answer(false));
    EXPECT_EQ(asked, QStringList{"Delete 2 Items?"});
    EXPECT_EQ(s.timelines.size(), 2u);

    deleteLibrarySelection(s, answer(true));
    EXPECT_EQ(s.timelines.size(), 1u);
    EXPECT_FALSE(s.folderLookup(folder));
    EXPECT_EQ(f.undo().undoCount(), steps + 1);
    EXPECT_EQ(f.undo().undoActionName(), "Delete 2 Items");
    f.undo().undo();
    EXPECT_EQ(s.timelines.size(), 2u);
    EXPECT_TRUE(s.folderLookup(folder));
}

}  // namespace
}  // namespace klavora::editor
