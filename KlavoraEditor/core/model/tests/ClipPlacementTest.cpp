#include "KlavoraEditor/core/model/ClipPlacementMutation.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("A", 0, 100), makeClip("B", 200, 100)}),
                                                makeTrack("A", MediaKind::audio, {makeClip("S", 0, 50, MediaKind::audio)})})};
        session.activeTimelineId = "T";
    }
    const Track& track(std::size_t i) { return session.activeTimeline().tracks[i]; }
    TestSession session;
};

TEST(FramesForSeconds, RoundsNearWholeFramesElseTruncates) {
    EXPECT_EQ(framesForSeconds(30, 2.0), 60);
    EXPECT_EQ(framesForSeconds(30, 0.01), 0);
    EXPECT_EQ(framesForSeconds(30, 1.999), 60);  // 59.97 lies within 0.05
    EXPECT_EQ(framesForSeconds(30, 1.99), 59);   // 59.7 does not
    EXPECT_EQ(framesForSeconds(30, std::nan("")), 0);
    EXPECT_EQ(framesForSeconds(30, 1e300), std::numeric_limits<int64_t>::max());
}

TEST_F(PlacementTest, PlacingClearsTheTotalLengthAndIsOneStep) {
    session.timelines[0].fps = 30;
    std::vector<PlacementAsset> assets = {{"m1", MediaKind::video, 2.0, true}, {"m2", MediaKind::image, 0.01, false}};
    ClipPlacement::placeClips(session, assets, 0, 150, 1, {});
    // 60 + 1 frames from 150: B (200...300) now starts at 211.
    const auto& clips = track(0).clips;
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[1].mediaRef, "m1");
    EXPECT_EQ(clips[1].startFrame, 150);
    EXPECT_EQ(clips[2].mediaRef, "m2");
    EXPECT_EQ(clips[2].durationFrames, 1);
    EXPECT_EQ(clips[3].startFrame, 211);
    ASSERT_EQ(track(1).clips.size(), 2u);  // the linked audio of m1
    EXPECT_EQ(track(1).clips[1].linkGroupId, clips[1].linkGroupId);
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.undo->undoActionName(), "Add Clips");
    session.undo->undo();
    EXPECT_EQ(track(0).clips.size(), 2u);
    EXPECT_EQ(track(0).clips[1].startFrame, 200);
}

TEST_F(PlacementTest, NoRoomShowsAToastAndChangesNothing) {
    const auto before = session.timelines;
    ClipPlacement::placeClips(session, {{"m", MediaKind::video, 20.0 / 30, false}}, 0, 99'999'990, std::nullopt, {});
    EXPECT_EQ(session.timelines, before);
    ASSERT_TRUE(session.mediaPanelToast);
    EXPECT_EQ(session.mediaPanelToast->message, "Not enough room left on the timeline to add that here.");
    EXPECT_EQ(session.mediaPanelToast->kind, LibraryToast::Kind::warning);
    EXPECT_EQ(session.beeps, 1);
    ClipPlacement::placeClips(session, {{"m", MediaKind::video, 1, false}}, 0, -5, std::nullopt, {});
    EXPECT_EQ(session.beeps, 2);
    EXPECT_FALSE(session.undo->canUndo());
}

TEST_F(PlacementTest, MovesWithinTheSupportedLength) {
    ClipPlacement::moveClips(session, {{"A", 0, 99'999'901}});
    EXPECT_EQ(session.mediaPanelToast->message, "Moving there would run past the end of the supported timeline.");
    EXPECT_FALSE(session.undo->canUndo());
    ClipPlacement::moveClips(session, {{"A", 0, 99'999'900}});
    EXPECT_EQ(session.findClip("A")->startFrame, 99'999'900);
    EXPECT_EQ(session.undo->undoActionName(), "Move Clip");
}

TEST_F(PlacementTest, NegativeFrameLandsAtZeroAndKindRuleSkips) {
    ClipPlacement::moveClips(session, {{"S", 0, 10}});  // audio onto a video track
    EXPECT_FALSE(session.undo->canUndo());
    ClipPlacement::moveClips(session, {{"B", 0, -30}, {"S", 0, 10}});
    EXPECT_EQ(session.findClip("B")->startFrame, 0);
    EXPECT_EQ(session.undo->undoActionName(), "Move Clips");  // two requests, one landing
    EXPECT_EQ(session.findClip("A"), nullptr);  // B landed over all of it
}

TEST_F(PlacementTest, SwapAndSelfOverlappingMovesKeepClipsWhole) {
    ClipPlacement::moveClips(session, {{"A", 0, 200}, {"B", 0, 0}});
    EXPECT_EQ(session.findClip("A")->startFrame, 200);
    EXPECT_EQ(session.findClip("A")->durationFrames, 100);
    EXPECT_EQ(session.findClip("B")->startFrame, 0);
    EXPECT_EQ(session.findClip("B")->durationFrames, 100);

    ClipPlacement::moveClips(session, {{"B", 0, 10}});
    EXPECT_EQ(session.findClip("B")->startFrame, 10);
    EXPECT_EQ(session.findClip("B")->durationFrames, 100);
}

TEST_F(PlacementTest, AClipRequestedTwiceLandsOnce) {
    ClipPlacement::moveClips(session, {{"A", 0, 400}, {"A", 0, 600}});
    int copies = 0;
    for (const Clip& clip : track(0).clips) copies += clip.id == "A";
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(session.findClip("A")->startFrame, 400);
}

TEST_F(PlacementTest, NudgeNeverPushesBeforeZero) {
    session.timelines[0].tracks[0].clips = {makeClip("A", 10, 5), makeClip("B", 50, 5)};
    auto requests = ClipPlacement::nudgeRequests(session.activeTimeline(), {"A", "B"}, -30);
    EXPECT_EQ(requests, (std::vector<ClipMoveRequest>{{"A", 0, 0}, {"B", 0, 40}}));
    EXPECT_TRUE(ClipPlacement::nudgeRequests(session.activeTimeline(), {"A"}, 0).empty());
    session.timelines[0].tracks[0].clips[0].startFrame = 0;
    EXPECT_TRUE(ClipPlacement::nudgeRequests(session.activeTimeline(), {"A", "B"}, -5).empty());
}

} // namespace
} // namespace klavora::editor
