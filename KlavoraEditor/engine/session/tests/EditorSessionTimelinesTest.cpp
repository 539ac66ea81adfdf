#include "KlavoraEditor/engine/session/tests/RecordingPlaybackEngine.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::ChangeRecorder;
using test_support::RecordingPlaybackEngine;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

using Ids = std::vector<std::string>;

Timeline makeTimeline(const std::string& id, const std::string& name, std::vector<Track> tracks = {}) {
    Timeline timeline;
    timeline.id = id;
    timeline.name = name;
    timeline.tracks = std::move(tracks);
    return timeline;
}

// A session holding timelines A, B and C (names "A", "B", "C"), A active, tabs as given.
void installABC(EditorSession& s, Ids open = {"A"}) {
    s.timelines = {makeTimeline("A", "A", {makeTrack("ta", {makeClip("a1", 0, 100)})}),
                   makeTimeline("B", "B", {makeTrack("tb", {makeClip("b1", 0, 300)})}),
                   makeTimeline("C", "C")};
    s.activeTimelineId = "A";
    s.openTimelineIds = std::move(open);
}

Ids timelineIds(const EditorSession& s) {
    Ids ids;
    for (const Timeline& t : s.timelines) ids.push_back(t.id);
    return ids;
}

// ---- The active timeline ----

TEST(EditorSessionActiveTimeline, StaleActiveIdReadsAndRepairsThroughTheFirstTimeline) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A"});
    s.activeTimelineId = "gone";
    EXPECT_EQ(s.activeTimeline().id, "A");
    EXPECT_EQ(s.activeTimelineIndex(), 0u);
    EXPECT_TRUE(s.clipLocation("a1").has_value());
    EXPECT_FALSE(s.clipLocation("b1").has_value());

    s.setActiveTimeline(makeTimeline("N", "New"));
    EXPECT_EQ(timelineIds(s), (Ids{"N", "B", "C"}));
    EXPECT_EQ(s.activeTimelineId, "N");
    EXPECT_EQ(s.openTimelineIds, (Ids{"N"}));  // A's tab renamed
}

TEST(EditorSessionActiveTimeline, WritesChooseTheirSlotRenameTabsAndCountEveryAssignment) {
    struct Case {
        std::string name;
        std::string writtenId;
        Ids open;
        Ids expectedIds;
        Ids expectedOpen;
        std::string changedName;  // the timeline now carrying the written name
    };
    const std::vector<Case> cases = {
        {"own id", "A", {"A", "B"}, {"A", "B", "C"}, {"A", "B"}, "A"},
        {"inactive id", "C", {"A"}, {"A", "B", "C"}, {"A", "C"}, "C"},
        {"new id, old id open twice", "N", {"A", "B", "A"}, {"N", "B", "C"}, {"N", "B", "N"}, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        EditorSession& s = *f.session;
        installABC(s, c.open);
        const int64_t render = s.timelineRenderRevision;
        const int64_t project = s.projectRevision;
        s.setActiveTimeline(makeTimeline(c.writtenId, "written"));
        EXPECT_EQ(timelineIds(s), c.expectedIds);
        EXPECT_EQ(s.openTimelineIds, c.expectedOpen);
        EXPECT_EQ(s.activeTimelineId, c.writtenId);
        EXPECT_EQ(s.activeTimeline().name, "written");
        EXPECT_EQ(s.timelineRenderRevision, render + 1);
        if (c.name == "own id") {
            EXPECT_EQ(s.projectRevision, project + 2);  // the list and the active id
        }
        if (c.name == "inactive id") {
            EXPECT_EQ(s.timelines[0].name, "A");  // the previously active timeline is untouched
        }
    }
}

TEST(EditorSessionActiveTimeline, LookupsAppendsAndRemovals) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.editActiveTimeline([](Timeline& t) {
        t.tracks = {makeTrack("t0", {makeClip("dup", 0, 10)}), makeTrack("t1", {}), makeTrack("t2", {makeClip("dup", 50, 10)})};
    });
    EXPECT_EQ(s.clipLocation("dup"), (ClipLocation{0, 0}));
    EXPECT_EQ(s.clip("dup")->startFrame, 0);
    EXPECT_FALSE(s.clip("none").has_value());

    // Equal start frames keep their order; the sort compares start frames only.
    Clip first = makeClip("x", 10, 5);
    Clip second = makeClip("y", 10, 7);
    Clip third = makeClip("z", 5, 3);
    const int64_t render = s.timelineRenderRevision;
    s.appendClip(first, 1);
    s.appendClip(second, 1);
    s.appendClip(third, 1);
    EXPECT_EQ(s.timelineRenderRevision, render + 6);
    Ids order;
    for (const Clip& c : s.activeTimeline().tracks[1].clips) order.push_back(c.id);
    EXPECT_EQ(order, (Ids{"z", "x", "y"}));

    s.pendingReplacements.set({"dup", "other"});
    const int64_t before = s.timelineRenderRevision;
    s.removeClipFromActiveTimeline("dup");
    EXPECT_EQ(s.timelineRenderRevision, before + 3);  // one write per track
    EXPECT_FALSE(s.clip("dup").has_value());
    EXPECT_EQ(s.pendingReplacements(), (std::set<std::string>{"other"}));
    s.removeClipFromActiveTimeline("absent");
    EXPECT_EQ(s.timelineRenderRevision, before + 6);
}

// ---- Switching timelines ----

TEST(EditorSessionTimelineSet, ActivationStoresAndRestoresViewStateAndClearsTransientState) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A"});
    auto engine = std::make_shared<RecordingPlaybackEngine>(s);
    s.setPlaybackEngine(engine);
    s.setCurrentFrame(40);
    s.zoomScale.set(2.5);
    s.timelineScrollOffsetX = 120;
    s.liveViewStates["B"] = SequenceSurfaceState{900, 1.5, 33};  // beyond B's end (300)
    s.isPlaying.set(true);
    s.selectedClipIds.set({"a1"});
    s.selectedGap.set(SelectedGap{0, {1, 2}});
    s.setSelectedTimelineRange(SequenceRangeSelection{1, 5});
    s.pendingSwapClipId.set("a1");

    const int64_t render = s.timelineRenderRevision;
    s.activateTimeline("B");
    EXPECT_EQ(s.activeTimelineId, "B");
    EXPECT_EQ(s.openTimelineIds, (Ids{"A", "B"}));
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.liveViewStates["A"], (SequenceSurfaceState{40, 2.5, 120}));
    EXPECT_TRUE(s.selectedClipIds().empty());
    EXPECT_FALSE(s.selectedGap().has_value());
    EXPECT_FALSE(s.selectedTimelineRange().has_value());
    EXPECT_FALSE(s.pendingSwapClipId().has_value());
    EXPECT_EQ(s.timelineRenderRevision, render + 1);
    EXPECT_EQ(s.currentFrame(), 300);
    EXPECT_EQ(s.zoomScale(), 1.5);
    EXPECT_EQ(s.timelineScrollRestoreX(), 33.0);
    EXPECT_TRUE(s.restoredSavedViewState());
    EXPECT_EQ(engine->count("rebuild"), 1);
    EXPECT_EQ(engine->count("videoComposition"), 0);  // a switch does not re-apply the old item
    ASSERT_FALSE(engine->seeks.empty());
    EXPECT_EQ(engine->seeks.back(), (std::pair<int64_t, SeekStyle>{300, SeekStyle::precise}));

    // Already active, or unknown: nothing at all.
    const int64_t project = s.projectRevision;
    const std::size_t calls = engine->calls.size();
    s.activateTimeline("B");
    s.activateTimeline("nope");
    EXPECT_EQ(s.projectRevision, project);
    EXPECT_EQ(engine->calls.size(), calls);
}

TEST(EditorSessionTimelineSet, ActivationWithoutSavedStateFitsTheTimelineAndPutsDragsBack) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A", "B"});
    s.timelineVisibleWidth.set(460);
    // A drag on A under way: the clip moved live; it goes back before the switch.
    s.dragBefore["a1"] = s.activeTimeline().tracks[0].clips[0];
    s.editActiveTimeline([](Timeline& t) { t.tracks[0].clips[0].startFrame = 77; });
    s.activateTimeline("B");
    EXPECT_TRUE(s.dragBefore.empty());
    EXPECT_EQ(s.timelines[0].tracks[0].clips[0].startFrame, 0);
    EXPECT_DOUBLE_EQ(s.zoomScale(), (460.0 - 100) / (300 * 1.2));
    EXPECT_EQ(s.currentFrame(), 0);
    EXPECT_EQ(s.timelineScrollRestoreX(), 0.0);
    EXPECT_FALSE(s.restoredSavedViewState());

    // A whole-timeline drag snapshot wins over clip snapshots.
    Timeline snapshot = s.activeTimeline();
    s.preDragTimeline = snapshot;
    s.editActiveTimeline([](Timeline& t) { t.tracks.clear(); });
    s.activateTimeline("A");
    EXPECT_FALSE(s.preDragTimeline.has_value());
    EXPECT_EQ(s.timelines[1], snapshot);
}

TEST(EditorSessionTimelineSet, ClosingTabs) {
    struct Case {
        std::string name;
        Ids open;
        std::string active;
        std::string closed;
        bool closeOthers;
        Ids expectedOpen;
        std::string expectedActive;
    };
    const std::vector<Case> cases = {
        {"only tab", {"A"}, "A", "A", false, {"A"}, "A"},
        {"active first tab", {"A", "B", "C"}, "A", "A", false, {"B", "C"}, "B"},
        {"active last tab", {"A", "B", "C"}, "C", "C", false, {"A", "B"}, "B"},
        {"inactive tab", {"A", "B", "C"}, "A", "B", false, {"A", "C"}, "A"},
        {"others of an inactive tab", {"A", "B", "C"}, "A", "B", true, {"B"}, "B"},
        {"others of a closed tab", {"A", "B"}, "A", "C", true, {"A", "B"}, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        EditorSession& s = *f.session;
        installABC(s, c.open);
        s.activeTimelineId = c.active;
        auto engine = std::make_shared<RecordingPlaybackEngine>(s);
        s.setPlaybackEngine(engine);
        if (c.closeOthers) {
            s.closeOtherTimelineTabs(c.closed);
        } else {
            s.closeTimelineTab(c.closed);
        }
        EXPECT_EQ(s.openTimelineIds, c.expectedOpen);
        EXPECT_EQ(s.activeTimelineId, c.expectedActive);
        for (const std::string& id : c.open) {
            const bool gone = std::find(c.expectedOpen.begin(), c.expectedOpen.end(), id) == c.expectedOpen.end();
            EXPECT_EQ(std::count(engine->forgotten.begin(), engine->forgotten.end(), id), gone ? 1 : 0) << id;
        }
    }
}

TEST(EditorSessionTimelineSet, UndoStepsReturnToTheirTimelineFirst) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A", "B"});
    s.addTrack(MediaKind::video, 0);  // one step registered on A
    ASSERT_EQ(s.timelines[0].tracks.size(), 2u);
    s.activateTimeline("B");
    s.setCurrentFrame(12);
    f.undo->undo();
    EXPECT_EQ(s.activeTimelineId, "A");
    EXPECT_EQ(s.timelines[0].tracks.size(), 1u);
    EXPECT_EQ(s.liveViewStates["B"].playheadFrame, 12);  // a full activation stored B's view
}

TEST(EditorSessionTimelineSet, MissingLibraryFoldersAreRepairedWithOneLinePerTimeline) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s);
    s.timelines[0].folderId = "kept";
    s.timelines[1].folderId = "gone1";
    s.timelines[2].folderId = "gone2";
    (*s.mediaManifest)["folders"] = nlohmann::json::array({{{"id", "kept"}, {"name", "Kept"}}});
    std::vector<std::string> lines;
    auto previous = EditorLog::setSink([&](EditorLog::Level level, std::string_view category, std::string_view message) {
        if (level == EditorLog::Level::error && category == "package") lines.emplace_back(message);
    });
    ChangeRecorder changes(s.observation);
    s.repairFolderReferences();
    EditorLog::setSink(previous);
    EXPECT_EQ(s.timelines[0].folderId, std::optional<std::string>("kept"));
    EXPECT_FALSE(s.timelines[1].folderId.has_value());
    EXPECT_FALSE(s.timelines[2].folderId.has_value());
    EXPECT_EQ(lines, (Ids{"timeline B referenced missing folder gone1; moved to root",
                          "timeline C referenced missing folder gone2; moved to root"}));
    EXPECT_EQ(changes.count("timelines"), 1);
}

// ---- Renaming, duplicating, deleting ----

TEST(EditorSessionTimelineSet, RenameTrimsAndUndoesAndIgnoresEmptyOrSameNames) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s);
    s.renameTimeline("B", "  Intro \n");
    EXPECT_EQ(s.timelines[1].name, "Intro");
    EXPECT_EQ(f.undo->undoActionName(), "Rename Timeline");
    f.undo->undo();
    EXPECT_EQ(s.timelines[1].name, "B");
    EXPECT_EQ(f.undo->redoActionName(), "Rename Timeline");
    f.undo->redo();
    EXPECT_EQ(s.timelines[1].name, "Intro");
    EXPECT_EQ(s.activeTimelineId, "A");  // renames are not scoped to a timeline

    const std::size_t steps = f.undo->undoCount();
    for (const std::string& name : {std::string("   "), std::string("Intro"), std::string("x")}) {
        s.renameTimeline(name == "x" ? "unknown" : "B", name);
    }
    EXPECT_EQ(f.undo->undoCount(), steps);
}

TEST(EditorSessionTimelineSet, DuplicatesTakeCopyNamesFreshIdsAndTheLiveViewState) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s);
    s.timelines[0].name = "Main";
    Clip video = makeClip("v", 0, 50);
    video.linkGroupId = "L";
    Clip audio = makeClip("au", 0, 50, MediaKind::audio);
    audio.linkGroupId = "L";
    s.timelines[0].tracks = {makeTrack("tv", {video}), makeTrack("tau", {audio}, MediaKind::audio)};
    s.setCurrentFrame(25);
    s.zoomScale.set(4.0);
    s.timelineScrollOffsetX = 7;

    auto first = s.duplicateTimeline("A", false);
    auto second = s.duplicateTimeline("A", false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(s.timelines[3].name, "Main copy");
    EXPECT_EQ(s.timelines[4].name, "Main copy 2");
    auto third = s.duplicateTimeline(*first, false);
    EXPECT_EQ(s.timelines[5].name, "Main copy copy");
    EXPECT_FALSE(s.duplicateTimeline("unknown", true).has_value());

    EXPECT_EQ(s.activeTimelineId, "A");
    EXPECT_EQ(s.openTimelineIds, (Ids{"A"}));
    EXPECT_EQ(s.liveViewStates[*first], (SequenceSurfaceState{25, 4.0, 7}));
    const Timeline& copy = s.timelines[3];
    EXPECT_NE(copy.tracks[0].clips[0].id, "v");
    EXPECT_NE(copy.tracks[0].id, "tv");
    ASSERT_TRUE(copy.tracks[0].clips[0].linkGroupId.has_value());
    EXPECT_NE(*copy.tracks[0].clips[0].linkGroupId, "L");
    EXPECT_EQ(copy.tracks[0].clips[0].linkGroupId, copy.tracks[1].clips[0].linkGroupId);

    EXPECT_EQ(f.undo->undoActionName(), "Duplicate Timeline");
    f.undo->undo();
    EXPECT_EQ(s.timelines.size(), 5u);
    f.undo->redo();
    EXPECT_EQ(s.timelines.size(), 6u);
    EXPECT_EQ(s.timelines[5].id, *third);

    auto activated = s.duplicateTimeline("B", true);
    EXPECT_EQ(s.activeTimelineId, *activated);
    EXPECT_EQ(s.openTimelineIds.back(), *activated);
}

TEST(EditorSessionTimelineSet, DeletingTheLastTimelineIsRefusedWithANotice) {
    SessionFixture f;
    EditorSession& s = *f.session;
    const Ids before = timelineIds(s);
    s.deleteTimeline(s.activeTimelineId);
    EXPECT_EQ(timelineIds(s), before);
    ASSERT_TRUE(s.mediaPanelToast.has_value());
    EXPECT_EQ(s.mediaPanelToast->message, "Every timeline cannot be deleted. A project needs at least one.");
    EXPECT_EQ(s.mediaPanelToast->kind, LibraryToast::Kind::warning);
    EXPECT_FALSE(f.undo->canUndo());
    s.deleteTimeline("unknown");
    EXPECT_FALSE(f.undo->canUndo());
}

TEST(EditorSessionTimelineSet, DeletingTheActiveTimelineActivatesAnotherAndUndoPutsItBack) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A", "C"});
    auto engine = std::make_shared<RecordingPlaybackEngine>(s);
    s.setPlaybackEngine(engine);
    s.selectedTimelineIds.set({"A", "B"});
    s.deleteTimeline("A");
    EXPECT_EQ(timelineIds(s), (Ids{"B", "C"}));
    EXPECT_EQ(s.activeTimelineId, "C");
    EXPECT_EQ(s.openTimelineIds, (Ids{"C"}));
    EXPECT_EQ(s.selectedTimelineIds(), (std::set<std::string>{"B"}));
    EXPECT_EQ(engine->forgotten, (Ids{"A"}));
    EXPECT_EQ(f.undo->undoActionName(), "Remove Timeline");

    f.undo->undo();
    EXPECT_EQ(timelineIds(s), (Ids{"A", "B", "C"}));
    EXPECT_EQ(s.openTimelineIds, (Ids{"A", "C"}));
    EXPECT_EQ(s.activeTimelineId, "A");
    EXPECT_EQ(s.timelines[0].tracks[0].clips[0].id, "a1");

    f.undo->redo();
    EXPECT_EQ(timelineIds(s), (Ids{"B", "C"}));
    EXPECT_EQ(s.activeTimelineId, "C");
    f.undo->undo();
    EXPECT_EQ(s.activeTimelineId, "A");
}

TEST(EditorSessionTimelineSet, DeletingAnInactiveOrNestedTimeline) {
    SessionFixture f;
    EditorSession& s = *f.session;
    installABC(s, {"A"});
    auto engine = std::make_shared<RecordingPlaybackEngine>(s);
    s.setPlaybackEngine(engine);
    s.deleteTimeline("C");  // not nested in A: no refresh
    EXPECT_EQ(timelineIds(s), (Ids{"A", "B"}));
    EXPECT_EQ(s.openTimelineIds, (Ids{"A"}));
    EXPECT_EQ(engine->count("rebuild"), 0);
    f.undo->undo();
    EXPECT_EQ(timelineIds(s), (Ids{"A", "B", "C"}));
    EXPECT_EQ(s.openTimelineIds, (Ids{"A"}));
    EXPECT_EQ(s.activeTimelineId, "A");

    // A shows B through a nested clip: deleting B refreshes playback, and so does undoing it.
    Clip nest = makeClip("n", 0, 10, MediaKind::sequence);
    nest.mediaRef = "B";
    s.timelines[0].tracks[0].clips.push_back(nest);
    s.deleteTimeline("B");
    EXPECT_EQ(engine->count("rebuild"), 1);
    f.undo->undo();
    EXPECT_EQ(engine->count("rebuild"), 2);
    EXPECT_EQ(timelineIds(s), (Ids{"A", "B", "C"}));
}

} // namespace
} // namespace klavora::editor
