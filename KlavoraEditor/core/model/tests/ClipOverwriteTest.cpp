#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;

std::vector<std::pair<int64_t, int64_t>> spans(const Track& track) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Clip& c : track.clips) out.emplace_back(c.startFrame, c.startFrame + c.durationFrames);
    return out;
}

TEST(OverwritePlanTest, ActionsPerOverlap) {
    Clip a = makeClip("A", 50, 70);
    Clip b = makeClip("B", 120, 60);
    Clip c = makeClip("C", 180, 80);
    c.speed = 1.5;
    c.trimStartFrame = 4;
    Clip outside = makeClip("D", 300, 10);
    auto plan = OverwritePlan::make({a, b, c, outside}, 100, 200);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(std::get<OverwritePlan::TrimEnd>(plan[0]), (OverwritePlan::TrimEnd{"A", 50}));
    EXPECT_EQ(std::get<OverwritePlan::Remove>(plan[1]), (OverwritePlan::Remove{"B"}));
    EXPECT_EQ(std::get<OverwritePlan::TrimStart>(plan[2]), (OverwritePlan::TrimStart{"C", 200, 4 + 30, 60}));
    auto split = std::get<OverwritePlan::Split>(OverwritePlan::make({makeClip("W", 0, 300)}, 100, 200)[0]);
    EXPECT_EQ(split.leftDuration, 100);
    EXPECT_EQ(split.rightStartFrame, 200);
    EXPECT_EQ(split.rightDuration, 100);
    EXPECT_TRUE(OverwritePlan::make({a}, 200, 100).empty());
    EXPECT_TRUE(OverwritePlan::make({a}, 100, 100).empty());
}

class OverwriteTest : public ::testing::Test {
protected:
    void SetUp() override { session.activeTimelineId = "T"; }
    TestSession session;
};

TEST_F(OverwriteTest, TrimsRemovesAndTrimsAgain) {
    Clip c = makeClip("C", 180, 80);
    c.speed = 2;
    c.trimStartFrame = 10;
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("A", 50, 70), makeClip("B", 120, 60), c})})};
    ClipOverwrite::apply(session, 0, 100, 200, false);
    const Track& track = session.activeTimeline().tracks[0];
    EXPECT_EQ(spans(track), (std::vector<std::pair<int64_t, int64_t>>{{50, 100}, {200, 260}}));
    EXPECT_EQ(track.clips[0].trimEndFrame, 20);
    EXPECT_EQ(track.clips[1].trimStartFrame, 10 + 40);
    // No crossfade and no grouped mutation: each action is its own step.
    EXPECT_EQ(session.undo->undoCount(), 3u);
    while (session.undo->canUndo()) session.undo->undo();
    EXPECT_EQ(spans(session.activeTimeline().tracks[0]),
              (std::vector<std::pair<int64_t, int64_t>>{{50, 120}, {120, 180}, {180, 260}}));
}

TEST_F(OverwriteTest, SpanningClipIsCutAroundTheRangeAndKeepsItsSource) {
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("W", 0, 300)})})};
    ClipOverwrite::apply(session, 0, 100, 200, false);
    const Track& track = session.activeTimeline().tracks[0];
    EXPECT_EQ(spans(track), (std::vector<std::pair<int64_t, int64_t>>{{0, 100}, {200, 300}}));
    EXPECT_EQ(track.clips[0].id, "W");
    EXPECT_EQ(track.clips[1].trimStartFrame, 200);
    EXPECT_EQ(track.clips[0].sourceFrameAt(99) + 1, 100);
}

TEST_F(OverwriteTest, WithACrossfadeTheOverwriteIsOneStep) {
    Clip fade = makeClip("F", 400, 10);
    fade.audioCrossfadeFrames = 5;
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("A", 50, 70), makeClip("B", 120, 60), fade})})};
    ClipOverwrite::apply(session, 0, 100, 200, false);
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.undo->undoActionName(), "Overwrite Clips");
    session.undo->undo();
    EXPECT_EQ(session.activeTimeline().tracks[0].clips.size(), 3u);
}

TEST_F(OverwriteTest, InsideAGroupedMutationNoStepOfItsOwn) {
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("A", 50, 70), makeClip("W", 150, 300)})})};
    session.applyClipMutation("Outer", true, false, [&] { ClipOverwrite::apply(session, 0, 100, 200, false); });
    EXPECT_EQ(session.undo->undoCount(), 1u);
    EXPECT_EQ(session.undo->undoActionName(), "Outer");
}

TEST_F(OverwriteTest, LinkedOverwriteClearsPartnersButNotUnrelatedClips) {
    Clip picture = makeClip("P", 100, 100);
    picture.linkGroupId = "G";
    Clip linked = makeClip("L", 100, 100, MediaKind::audio);
    linked.linkGroupId = "G";
    Clip unrelated = makeClip("U", 200, 60, MediaKind::audio);
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {picture}),
                                            makeTrack("A", MediaKind::audio, {linked, unrelated})})};
    auto scope = LinkedOverwriteScope::resolve(session.activeTimeline(), 0, 150, 250);
    ASSERT_TRUE(scope);
    ASSERT_EQ(scope->partners.size(), 1u);
    EXPECT_EQ(scope->partners[0].excludedClipIds, (std::set<std::string>{"U"}));
    ClipOverwrite::applyLinked(session, 0, 150, 250, true);
    EXPECT_EQ(spans(session.activeTimeline().tracks[0]), (std::vector<std::pair<int64_t, int64_t>>{{100, 150}}));
    EXPECT_EQ(spans(session.activeTimeline().tracks[1]),
              (std::vector<std::pair<int64_t, int64_t>>{{100, 150}, {200, 260}}));
    EXPECT_FALSE(LinkedOverwriteScope::resolve(session.activeTimeline(), 5, 0, 1));
    EXPECT_TRUE(LinkedOverwriteScope::resolve(session.activeTimeline(), 1, 0, 500)->partners.empty());
}

TEST_F(OverwriteTest, PartnersNeverPruneThePrimaryFollowsTheFlag) {
    Clip picture = makeClip("P", 100, 100);
    picture.linkGroupId = "G";
    Clip linked = makeClip("L", 100, 100, MediaKind::audio);
    linked.linkGroupId = "G";
    session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {picture}),
                                            makeTrack("A", MediaKind::audio, {linked})})};
    ClipOverwrite::applyLinked(session, 0, 0, 500, false);
    EXPECT_EQ(session.activeTimeline().tracks.size(), 2u);
    while (session.undo->canUndo()) session.undo->undo();
    ClipOverwrite::applyLinked(session, 0, 0, 500, true);
    EXPECT_TRUE(session.activeTimeline().tracks.empty());
}

TEST(TrimStartEdit, RebasesKeysWordsAndTransition) {
    Clip clip = makeClip("T", 100, 100, MediaKind::text);
    clip.opacityTrack = ScalarSeries{{{0, 0.0, Interpolation::linear}, {40, 1.0, Interpolation::linear}}};
    clip.incomingTransition = Transition{TransitionKind::crossDissolve, 80, {}};
    clip.wordTimings = std::vector<WordCue>{{"one", 0, 10}, {"two", 60, 70}};
    ClipOverwrite::trimStartEdit(clip, 120, 20, 80, std::nullopt);
    EXPECT_EQ(clip.startFrame, 120);
    EXPECT_EQ(clip.trimStartFrame, 20);
    ASSERT_TRUE(clip.opacityTrack);
    EXPECT_EQ(clip.opacityTrack->keyframes[0], (Keyframe<double>{0, 0.5, Interpolation::linear}));
    EXPECT_EQ(clip.opacityTrack->keyframes[1].frame, 20);
    EXPECT_EQ(clip.incomingTransition->durationFrames, 80);
    ASSERT_TRUE(clip.wordTimings);
    EXPECT_EQ(clip.wordTimings->size(), 1u);
}

} // namespace
} // namespace klavora::editor
