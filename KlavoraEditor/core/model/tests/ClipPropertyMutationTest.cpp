#include "KlavoraEditor/core/model/ClipPropertyMutation.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;
namespace CP = ClipProperty;

class ClipPropertyTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.timelines = {makeTimeline("T1", {makeTrack("V", MediaKind::video, {makeClip("a", 0, 100), makeClip("b", 100, 50)}),
                                                 makeTrack("X", MediaKind::text, {makeClip("t", 0, 30, MediaKind::text)})}),
                             makeTimeline("T2", {makeTrack("V2", MediaKind::video, {makeClip("c", 0, 10)})})};
        session.activeTimelineId = "T1";
    }

    static CP::Edit setOpacity(double value) {
        return [value](Clip& c) { c.opacity = value; };
    }

    TestSession session;
};

TEST_F(ClipPropertyTest, EmptyIdListDoesNothing) {
    CP::previewEdit(session, {}, true, setOpacity(0.5));
    CP::applyEdit(session, {}, setOpacity(0.5));
    CP::revertPreviews(session, {});
    EXPECT_EQ(session.timelineRenderRevision, 0);
    EXPECT_FALSE(session.undo->canUndo());
    EXPECT_EQ(session.videoCompositions + session.playbackRefreshes, 0);
    EXPECT_TRUE(session.scheduledRebuilds.empty());
}

TEST_F(ClipPropertyTest, CommitWithoutChangeWritesNothing) {
    CP::applyEdit(session, {"a"}, setOpacity(1.0));
    EXPECT_EQ(session.timelineRenderRevision, 0);
    EXPECT_FALSE(session.undo->canUndo());
    EXPECT_EQ(session.playbackRefreshes, 0);
}

TEST_F(ClipPropertyTest, GestureEndingWhereItStartedLeavesNoStep) {
    CP::previewEdit(session, {"a"}, false, setOpacity(0.5));
    EXPECT_EQ(session.clip(0, 0).opacity, 0.5);
    EXPECT_EQ(session.videoCompositions, 1);
    CP::applyEdit(session, {"a"}, setOpacity(1.0));
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    EXPECT_FALSE(session.undo->canUndo());
    EXPECT_TRUE(session.dragBefore.empty());
    EXPECT_EQ(session.timelineRenderRevision, 2);
}

TEST_F(ClipPropertyTest, TwoPreviewsAndACommitAreOneStepBackToThePreGestureState) {
    CP::previewEdit(session, {"a"}, true, setOpacity(0.8));
    CP::previewEdit(session, {"a"}, true, setOpacity(0.5));
    EXPECT_EQ(session.scheduledRebuilds, (std::vector<double>{0.12, 0.12}));
    CP::applyEdit(session, {"a"}, setOpacity(0.5));
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.undo->undoActionName(), "Edit Clip Property");
    session.undo->undo();
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    session.undo->redo();
    EXPECT_EQ(session.clip(0, 0).opacity, 0.5);
    session.undo->undo();
    session.undo->redo();
    EXPECT_EQ(session.clip(0, 0).opacity, 0.5);
    EXPECT_EQ(session.undo->redoActionName(), "");
}

TEST_F(ClipPropertyTest, CommitOverSeveralClipsSnapshotsOnlyChangedOnes) {
    session.clip(0, 1).opacity = 0.3;
    CP::applyEdit(session, {"a", "b", "t"}, [](Clip& c) { c.opacity = 0.3; });
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.videoCompositions, 1);  // the text clip
    EXPECT_EQ(session.playbackRefreshes, 1);  // the video clip
    session.undo->undo();
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    EXPECT_EQ(session.clip(1, 0).opacity, 1.0);
    EXPECT_EQ(session.clip(0, 1).opacity, 0.3);
}

TEST_F(ClipPropertyTest, RepeatedIdSeesItsOwnFirstResult) {
    CP::applyEdit(session, {"a", "a"}, [](Clip& c) { c.opacity /= 2; });
    EXPECT_EQ(session.clip(0, 0).opacity, 0.25);
    EXPECT_EQ(session.undo->undoCount(), 1u);
    session.undo->undo();
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    session.undo->redo();
    EXPECT_EQ(session.clip(0, 0).opacity, 0.25);
    session.undo->undo();
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
}

TEST_F(ClipPropertyTest, RevertRestoresWithoutUndoAndDeletedClipsKeepOrDropEntries) {
    CP::previewEdit(session, {"a", "t"}, true, setOpacity(0.2));
    session.resetCounters();
    CP::revertPreviews(session, {"a", "t", "missing"});
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    EXPECT_EQ(session.clip(1, 0).opacity, 1.0);
    EXPECT_EQ(session.videoCompositions, 1);
    EXPECT_EQ(session.playbackRefreshes, 1);
    EXPECT_FALSE(session.undo->canUndo());

    CP::previewEdit(session, {"a", "b"}, false, setOpacity(0.2));
    session.activeTimeline().tracks[0].clips.clear();
    CP::applyEdit(session, {"a"}, setOpacity(0.4));
    EXPECT_TRUE(session.dragBefore.contains("a"));  // a commit keeps the entry of a vanished clip
    CP::revertPreview(session, "b");
    EXPECT_FALSE(session.dragBefore.contains("b"));  // a revert drops it
    EXPECT_FALSE(session.undo->canUndo());
}

TEST_F(ClipPropertyTest, UndoReturnsToTheTimelineOfTheStep) {
    CP::applyEdit(session, {"a"}, setOpacity(0.5));
    session.activeTimelineId = "T2";
    session.undo->undo();
    EXPECT_EQ(session.activeTimelineId, "T1");
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
}

TEST_F(ClipPropertyTest, CommitClipEditNamesOnlyItsOwnStep) {
    CP::editLive(session, "a", setOpacity(0.4));
    CP::commitClipEdit(session, "a", "Set Opacity", [&] { return CP::takeCommit(session, "a"); });
    EXPECT_EQ(session.undo->undoActionName(), "Set Opacity");

    // A gesture that ends where it started leaves no step and does not rename the previous one.
    CP::editLive(session, "a", setOpacity(0.9));
    CP::editLive(session, "a", setOpacity(0.4));
    CP::commitClipEdit(session, "a", "Set Scale", [&] { return CP::takeCommit(session, "a"); });
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.undo->undoActionName(), "Set Opacity");

    session.undo->undo();
    EXPECT_EQ(session.clip(0, 0).opacity, 1.0);
    session.undo->redo();
    EXPECT_EQ(session.clip(0, 0).opacity, 0.4);
    EXPECT_FALSE(CP::takeCommit(session, "missing"));
}

TEST_F(ClipPropertyTest, UndoOfADeletedClipStillOffersRedo) {
    CP::applyEdit(session, {"b"}, setOpacity(0.5));
    session.activeTimeline().tracks[0].clips.pop_back();
    session.undo->undo();
    EXPECT_TRUE(session.undo->canRedo());
    session.undo->redo();
    EXPECT_TRUE(session.undo->canUndo());
}

TEST_F(ClipPropertyTest, UndoWhenTheStepsTimelineIsGoneStillRuns) {
    CP::applyEdit(session, {"a"}, setOpacity(0.5));
    // The step's timeline is removed; its clip now lives on the remaining timeline.
    session.timelines.erase(session.timelines.begin());
    session.activeTimelineId = "T2";
    session.activeTimeline().tracks[0].clips.push_back(makeClip("a", 50, 5));
    session.undo->undo();
    EXPECT_EQ(session.activeTimelineId, "T2");
    EXPECT_EQ(session.byId("a")->opacity, 1.0);
}

TEST(ClipPropertyLifetime, ScheduledCommitOfAClosedSessionDoesNotRun) {
    std::vector<std::pair<double, std::function<void()>>> scheduled;
    int runs = 0;
    {
        TestSession session;
        session.timelines = {makeTimeline("T", {})};
        CP::scheduleDebouncedCommit(session, "k", 0.4, [&](EditingSession&) { ++runs; });
        scheduled = std::move(session.scheduled);
    }
    for (auto& [delay, work] : scheduled) work();
    EXPECT_EQ(runs, 0);
}

TEST_F(ClipPropertyTest, DebouncedCommitRunsOnceForTheLatestScheduling) {
    int runs = 0;
    CP::scheduleDebouncedCommit(session, "textColor", 0.4, [&](EditingSession&) { ++runs; });
    CP::scheduleDebouncedCommit(session, "textColor", 0.4, [&](EditingSession&) { runs += 10; });
    CP::scheduleDebouncedCommit(session, "textHighlight", 0.4, [&](EditingSession&) { runs += 100; });
    session.runScheduled();
    EXPECT_EQ(runs, 110);
    EXPECT_TRUE(session.pendingDebouncedCommits.empty());

    CP::scheduleDebouncedCommit(session, "k", 0.4, [&](EditingSession&) { ++runs; });
    CP::cancelDebouncedCommit(session, "k");
    CP::cancelDebouncedCommit(session, "none");
    session.runScheduled();
    EXPECT_EQ(runs, 110);
    EXPECT_TRUE(session.pendingDebouncedCommits.empty());
}

TEST_F(ClipPropertyTest, OpacitySlidersDifferInKeyframes) {
    session.clip(0, 0).opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::linear}}};
    session.clip(0, 1).opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::linear}}};
    CP::previewOpacityPercent(session, {"a"}, false, 100);
    CP::previewOpacity(session, {"b"}, false, 1);
    EXPECT_FALSE(session.clip(0, 0).opacityTrack);
    EXPECT_TRUE(session.clip(0, 1).opacityTrack);
}

TEST_F(ClipPropertyTest, TextScaleCommit) {
    CP::commitTextScale(session, "t", 1.5, true);
    ASSERT_TRUE(session.clip(1, 0).textStyle);
    EXPECT_EQ(session.clip(1, 0).textStyle->fontScale, 1.5);
    EXPECT_EQ(session.videoCompositions, 1);
    session.undo->undo();
    EXPECT_FALSE(session.clip(1, 0).textStyle);
}

TEST(ClipPropertyEdits, FadeRule) {
    struct Case {
        FadeSide side;
        int64_t frames;
        int64_t fadeIn;
        int64_t fadeOut;
    };
    for (auto c : std::vector<Case>{{FadeSide::left, 90, 90, 10},
                                    {FadeSide::left, 150, 100, 0},
                                    {FadeSide::left, -5, 0, 30},
                                    {FadeSide::right, 80, 0, 80},
                                    {FadeSide::right, 500, 0, 100}}) {
        Clip clip = makeClip("a", 0, 100);
        clip.fadeOutFrames = 30;
        clip.audioCrossfadeFrames = 300;
        CP::applyFade(clip, c.side, c.frames);
        EXPECT_EQ(clip.fadeInFrames, c.fadeIn) << c.frames;
        EXPECT_EQ(clip.fadeOutFrames, c.fadeOut) << c.frames;
        EXPECT_EQ(clip.audioCrossfadeFrames, 100);
    }
}

TEST_F(ClipPropertyTest, LiveFamilyClampsAndWritesEvenUnchangedClips) {
    auto pan = CP::editLiveAudioPan(session, "a", 3);
    EXPECT_EQ(pan->audioPan, 1);
    EXPECT_EQ(CP::editLiveAudioPan(session, "a", -3)->audioPan, -1);
    EXPECT_EQ(CP::editLiveAudioPan(session, "a", std::nan(""))->audioPan, -1);

    int64_t revision = session.timelineRenderRevision;
    EXPECT_FALSE(CP::editLiveMaskCornerRadius(session, "a", 0.5)->mask);
    EXPECT_EQ(session.timelineRenderRevision, revision + 1);
    session.clip(0, 0).mask = Mask{};
    EXPECT_EQ(CP::editLiveMaskCornerRadius(session, "a", 1.7)->mask->cornerRadius, 1);
    EXPECT_EQ(CP::editLiveMaskCornerRadius(session, "a", -0.2)->mask->cornerRadius, 0);

    EXPECT_FALSE(CP::editLiveTransitionLength(session, "a", 12)->incomingTransition);
    session.clip(0, 0).incomingTransition = Transition{TransitionKind::push, 10, {}};
    EXPECT_EQ(CP::editLiveTransitionLength(session, "a", -4)->incomingTransition->durationFrames, -4);
    EXPECT_FALSE(CP::editLive(session, "missing", setOpacity(0)));
    EXPECT_FALSE(session.undo->canUndo());
}

TEST_F(ClipPropertyTest, KeyedSettersFollowThePlayhead) {
    session.clip(0, 1).opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::linear}}};
    session.playheadFrame = 120;
    auto keyed = CP::editLiveOpacity(session, "b", 0.5);
    ASSERT_EQ(keyed->opacityTrack->keyframes.size(), 2u);
    EXPECT_EQ(keyed->opacityTrack->keyframes[1], (Keyframe<double>{20, 0.5, Interpolation::smooth}));
    EXPECT_EQ(keyed->opacity, 1);
    session.playheadFrame = 500;
    auto outside = CP::editLiveOpacity(session, "b", 0.1);
    EXPECT_EQ(outside->opacityTrack->keyframes.size(), 2u);
    auto plain = CP::editLiveOpacity(session, "a", 0.25);
    EXPECT_EQ(plain->opacity, 0.25);
    EXPECT_NEAR(CP::editLiveVolumeDecibels(session, "a", -6)->volume, 0.501187, 1e-6);
}

TEST_F(ClipPropertyTest, TextStyleCommitRefreshesBothKindsAndUndoOnlyRefreshes) {
    CP::applyTextStyleEdit(session, {"t", "a"}, [](TextStyle& s) { s.fontScale = 2; }, false, 1920, 1080);
    EXPECT_EQ(session.videoCompositions, 1);
    EXPECT_EQ(session.playbackRefreshes, 1);
    session.resetCounters();
    session.undo->undo();
    EXPECT_EQ(session.videoCompositions, 0);
    EXPECT_EQ(session.playbackRefreshes, 1);

    // Unchanged styles without live edits: nothing written, registered or refreshed.
    session.clip(1, 0).textStyle = TextStyle{};
    session.resetCounters();
    const int64_t revision = session.timelineRenderRevision;
    CP::applyTextStyleEdit(session, {"t"}, [](TextStyle&) {}, false, 1920, 1080);
    EXPECT_EQ(session.undo->undoCount(), 0u);
    EXPECT_EQ(session.timelineRenderRevision, revision);
    EXPECT_EQ(session.videoCompositions, 0);
}

} // namespace
} // namespace klavora::editor
