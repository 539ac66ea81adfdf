#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class EditorSessionCues : public ::testing::Test {
protected:
    void SetUp() override {
        auto all = s().timelines;
        all[0].tracks.push_back(makeTrack("v1", {makeClip("a", 0, 300)}));
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }
    SessionFixture f;
};

TEST_F(EditorSessionCues, AddTrimsNamesAndRefusesBadOnes) {
    const std::string id = s().editMarker(120, "  Intro \n", "Add Marker");
    ASSERT_EQ(s().activeTimeline().markers.size(), 1u);
    EXPECT_EQ(s().activeTimeline().markers[0].name, "Intro");
    EXPECT_EQ(s().activeTimeline().markers[0].id, id);
    EXPECT_GE(s().minimumProjectFormat, 7);

    const auto revision = s().projectRevision;
    for (const std::string& bad : {std::string(81, 'x'), std::string("two\nlines"), std::string("   ")}) {
        try {
            s().editMarker(5, bad, "Add Marker");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const CueIssue& issue) {
            EXPECT_EQ(issue.message(), "Name the marker with 1 to 80 characters on one line.");
        }
    }
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_EQ(s().activeTimeline().markers.size(), 1u);
}

TEST_F(EditorSessionCues, AddAtPlayheadAndUndoRedoKeepTheId) {
    s().setCurrentFrame(77);
    s().addMarkerAtPlayhead();
    ASSERT_EQ(s().activeTimeline().markers.size(), 1u);
    const SequenceCue added = s().activeTimeline().markers[0];
    EXPECT_EQ(added.frame, 77);
    EXPECT_EQ(added.name, "Marker");
    EXPECT_EQ(f.undo->undoActionName(), "Add Marker");
    f.undo->undo();
    EXPECT_TRUE(s().activeTimeline().markers.empty());
    EXPECT_EQ(f.undo->redoActionName(), "Add Marker");
    f.undo->redo();
    ASSERT_EQ(s().activeTimeline().markers.size(), 1u);
    EXPECT_EQ(s().activeTimeline().markers[0], added);
    EXPECT_EQ(f.undo->undoActionName(), "Add Marker");
}

TEST_F(EditorSessionCues, UpdateToSameValuesRecordsNothingAndErrorsChangeNothing) {
    const std::string id = s().editMarker(10, "A", "Add Marker");
    const auto revision = s().projectRevision;
    const auto steps = f.undo->undoCount();
    s().updateMarker(id, 10, "A", std::nullopt, "Edit Marker");
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_EQ(f.undo->undoCount(), steps);

    EXPECT_THROW(s().updateMarker("nope", 1, "B", std::nullopt, "Edit Marker"), CueIssue);
    EXPECT_THROW(s().updateMarker(id, 1, "B", std::string("other-timeline"), "Edit Marker"), CueIssue);
    EXPECT_THROW(s().updateMarker(id, -1, "B", std::nullopt, "Edit Marker"), CueIssue);
    try {
        s().removeMarker("nope", std::nullopt, "Delete Marker");
        ADD_FAILURE();
    } catch (const CueIssue& issue) {
        EXPECT_EQ(issue.message(), "That marker no longer exists.");
    }
    try {
        s().applyMarkers({}, "gone", "Delete Marker");
        ADD_FAILURE();
    } catch (const CueIssue& issue) {
        EXPECT_EQ(issue.message(), "The marker's timeline is no longer open.");
    }
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_EQ(f.undo->undoCount(), steps);

    s().updateMarker(id, 20, " B ", std::nullopt, "Edit Marker");
    EXPECT_EQ(s().activeTimeline().markers[0].frame, 20);
    EXPECT_EQ(s().activeTimeline().markers[0].name, "B");
    s().removeMarker(id, std::nullopt, "Delete Marker");
    EXPECT_TRUE(s().activeTimeline().markers.empty());
    f.undo->undo();
    EXPECT_EQ(s().activeTimeline().markers.size(), 1u);
}

TEST_F(EditorSessionCues, LimitOfTenThousandMarkers) {
    std::vector<SequenceCue> markers;
    for (int i = 0; i < 10'000; ++i) markers.push_back({"m" + std::to_string(i), i, "M"});
    s().applyMarkers(markers, s().activeTimelineId, "Add Marker");
    const auto revision = s().projectRevision;
    try {
        s().editMarker(1, "One more", "Add Marker");
        ADD_FAILURE();
    } catch (const CueIssue& issue) {
        EXPECT_EQ(issue.message(), "A timeline can hold up to 10,000 markers.");
    }
    EXPECT_EQ(s().activeTimeline().markers.size(), 10'000u);
    EXPECT_EQ(s().projectRevision, revision);
}

TEST_F(EditorSessionCues, OrderReachabilityAndJumps) {
    s().applyMarkers({{"z", 100, "Z"}, {"b", 100, "B"}, {"late", 400, "Late"}, {"a", 20, "A"}}, s().activeTimelineId,
                     "Add Marker");
    auto sorted = s().sortedMarkers();
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].id, "a");
    EXPECT_EQ(sorted[1].id, "b");
    EXPECT_EQ(sorted[2].id, "z");
    EXPECT_EQ(s().reachableMarkers().size(), 3u);
    EXPECT_FALSE(s().reachableMarker("late", s().activeTimelineId));
    EXPECT_TRUE(s().reachableMarker("a", s().activeTimelineId));
    EXPECT_FALSE(s().reachableMarker("a", "other"));

    s().setCurrentFrame(50);
    s().jumpToNextMarker();
    EXPECT_EQ(s().currentFrame(), 100);
    s().jumpToNextMarker();  // nothing reachable after 100
    EXPECT_EQ(s().currentFrame(), 100);
    s().jumpToPreviousMarker();
    EXPECT_EQ(s().currentFrame(), 20);
}

TEST_F(EditorSessionCues, LoopRange) {
    EXPECT_FALSE(s().loopRange());
    s().setLoopPlaybackEnabled(true);
    EXPECT_EQ(s().loopRange(), (FrameRange{0, 300}));
    s().setSelectedTimelineRange(SequenceRangeSelection{250, 100});
    EXPECT_EQ(s().loopRange(), (FrameRange{100, 250}));
    s().setSelectedTimelineRange(SequenceRangeSelection{400, 500});
    EXPECT_EQ(s().loopRange(), (FrameRange{0, 300}));
    s().setLoopPlaybackEnabled(false);
    EXPECT_FALSE(s().loopRange());
}

} // namespace
} // namespace klavora::editor
