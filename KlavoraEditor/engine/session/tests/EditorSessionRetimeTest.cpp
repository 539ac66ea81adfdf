#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTrack;

Timeline timelineOf(std::vector<Track> tracks, int64_t fps = 30) {
    Timeline timeline;
    timeline.id = "T";
    timeline.fps = fps;
    timeline.tracks = std::move(tracks);
    return timeline;
}

Track unlocked(Track track) {
    track.syncLocked = false;
    return track;
}

RetimePlan planOf(const RetimePlan::Outcome& outcome) {
    if (const auto* refusal = std::get_if<std::string>(&outcome)) ADD_FAILURE() << *refusal;
    const auto* plan = std::get_if<RetimePlan>(&outcome);
    return plan ? *plan : RetimePlan{};
}

std::string refusalOf(const RetimePlan::Outcome& outcome) {
    const auto* refusal = std::get_if<std::string>(&outcome);
    return refusal ? *refusal : std::string("<a plan>");
}

TEST(RetimePlanTest, NewDurationsFollowTheSourceFramesAndTheClampedRate) {
    struct Case {
        int64_t duration;
        double speed;
        int64_t wantDuration;
        double wantSpeed;
    };
    for (const Case& c : std::vector<Case>{{100, 2, 50, 2}, {100, 0.5, 200, 0.5}, {10000, 5000, 10, 1000}}) {
        auto timeline = timelineOf({makeTrack("v", {makeClip("a", 0, c.duration)})});
        auto plan = planOf(RetimePlan::build(timeline, {{"a", c.speed, std::nullopt}}, RetimeRipple::ripple));
        ASSERT_EQ(plan.resizes.size(), 1u);
        EXPECT_EQ(plan.resizes[0].newDurationFrames, c.wantDuration);
        EXPECT_DOUBLE_EQ(plan.resizes[0].newSpeed, c.wantSpeed);
    }
}

TEST(RetimePlanTest, RefusalsAndNothingToChange) {
    auto timeline = timelineOf({makeTrack("v", {makeClip("a", 0, 3), makeClip("b", 10, 100)})});
    EXPECT_EQ(refusalOf(RetimePlan::build(timeline, {{"a", 10, std::nullopt}}, RetimeRipple::ripple)),
              "Can't slow this clip past the end of the supported timeline.");
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(refusalOf(RetimePlan::build(timeline, {{"b", bad, std::nullopt}}, RetimeRipple::ripple)),
                  "That isn't a supported playback rate.");
    }
    SpeedCurve flat{{{0, 2}, {1, 2}}, std::nullopt};
    for (const auto& curve : {std::optional<SpeedCurve>{}, std::optional<SpeedCurve>{flat}}) {
        auto plan = planOf(RetimePlan::build(timeline, {{"b", 1, curve}, {"missing", 2, std::nullopt}},
                                             RetimeRipple::ripple));
        EXPECT_TRUE(plan.empty());
    }
    Clip nested = makeClip("n", 0, 10, MediaKind::sequence);
    EXPECT_EQ(refusalOf(RetimePlan::build(timelineOf({makeTrack("s", {nested})}), {{"n", 2, std::nullopt}},
                                          RetimeRipple::ripple)),
              "Nested timelines can't be retimed. Open the timeline and change speeds inside it.");
}

TEST(RetimePlanTest, RippleMovesLaterClipsAndChecksSyncLockedRoom) {
    auto one = timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 100, 100)})});
    auto plan = planOf(RetimePlan::build(one, {{"a", 100.0 / 150, std::nullopt}}, RetimeRipple::ripple));
    EXPECT_EQ(plan.resizes, (std::vector<RetimePlan::Resize>{{"a", 0, 150, 100.0 / 150, std::nullopt}}));
    EXPECT_EQ(plan.shifts, (std::vector<RippleShift>{{"b", 150}}));

    // Touching events stay apart: B's resize starts after A's growth, C moves by both.
    auto three = timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 100, 100), makeClip("c", 200, 100)})});
    plan = planOf(RetimePlan::build(three, {{"a", 100.0 / 150, std::nullopt}, {"b", 100.0 / 110, std::nullopt}},
                                    RetimeRipple::ripple));
    ASSERT_EQ(plan.resizes.size(), 2u);
    EXPECT_EQ(plan.resizes[1].newStartFrame, 150);
    EXPECT_EQ(plan.resizes[1].newDurationFrames, 110);
    EXPECT_EQ(plan.shifts, (std::vector<RippleShift>{{"c", 260}}));

    auto locked = timelineOf({unlocked(makeTrack("v", {makeClip("a", 0, 100)})),
                              makeTrack("a1", {makeClip("y", 50, 100), makeClip("z", 150, 50)}, MediaKind::audio)});
    EXPECT_EQ(refusalOf(RetimePlan::build(locked, {{"a", 2, std::nullopt}}, RetimeRipple::ripple)),
              "Sync-locked track \"A1\" doesn't have room to ripple. Unlock it or make space after the clip.");

    // Overlapping growths on two tracks move a sync-locked third track by the larger one.
    auto parallel = timelineOf({unlocked(makeTrack("v1", {makeClip("p", 0, 100)})),
                                unlocked(makeTrack("v2", {makeClip("q", 0, 100)})),
                                makeTrack("a1", {makeClip("r", 200, 10)}, MediaKind::audio)});
    plan = planOf(RetimePlan::build(parallel, {{"p", 100.0 / 150, std::nullopt}, {"q", 100.0 / 130, std::nullopt}},
                                    RetimeRipple::ripple));
    EXPECT_EQ(plan.shifts, (std::vector<RippleShift>{{"r", 250}}));
}

TEST(RetimePlanTest, OverwriteKeepsStartsAndRefusesRetimedNeighbours) {
    auto timeline = timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 100, 100)})});
    auto plan = planOf(RetimePlan::build(timeline, {{"a", 100.0 / 150, std::nullopt}}, RetimeRipple::overwrite));
    EXPECT_EQ(plan.overwrites, (std::vector<RetimePlan::Overwrite>{{0, 100, 150}}));
    EXPECT_TRUE(plan.shifts.empty());
    EXPECT_EQ(refusalOf(RetimePlan::build(timeline, {{"a", 100.0 / 150, std::nullopt}, {"b", 0.5, std::nullopt}},
                                          RetimeRipple::overwrite)),
              "Those clips would overlap each other. Turn ripple on, or retime them one at a time.");
}

TEST(RetimePlanTest, ResizeRescalesKeysAndLeavesEmptyClipsAlone) {
    Clip clip = makeClip("a", 0, 100);
    clip.opacityTrack = ScalarSeries{{{0, 1.0}, {100, 0.0}}};
    clip.fadeInFrames = 80;
    RetimePlan::Resize{"a", 5, 50, 2, std::nullopt}.apply(clip);
    EXPECT_EQ(clip.startFrame, 5);
    EXPECT_EQ(clip.durationFrames, 50);
    EXPECT_EQ(clip.opacityTrack->keyframes.back().frame, 50);
    EXPECT_EQ(clip.fadeInFrames, 50);

    Clip empty = makeClip("e", 0, 0);
    RetimePlan::Resize{"e", 7, 50, 2, std::nullopt}.apply(empty);
    EXPECT_EQ(empty.startFrame, 7);
    EXPECT_EQ(empty.durationFrames, 0);
    EXPECT_DOUBLE_EQ(empty.speed, 1);
}

struct RetimeFixture : ::testing::Test {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;

    void SetUp() override {
        s.usageRecorder = [this](const std::string& event, const std::map<std::string, std::string>& properties) {
            events.emplace_back(event, properties);
        };
    }
    void install(Timeline timeline) { s.assignTimelines({std::move(timeline)}); s.assignActiveTimelineId("T"); }
    const Clip& clip(const std::string& id) { return *s.findClip(id); }
    std::string toast() { return s.mediaPanelToast ? s.mediaPanelToast->message : std::string(); }
};

TEST_F(RetimeFixture, ConstantSpeedIsOneUndoStepAndKeepsRamps) {
    Clip ramped = makeClip("r", 200, 100);
    ramped.speedCurve = SpeedCurve{{{0, 1}, {1, 2}}, std::string("hero")};
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 100, 100)}),
                        makeTrack("w", {ramped})}));
    const Timeline before = s.activeTimeline();
    s.commitSpeedRate({"a", "a", "missing"}, 2);
    EXPECT_EQ(clip("a").durationFrames, 50);
    EXPECT_EQ(clip("b").startFrame, 50);  // ripple is the default
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Set Speed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("change"), "rate");

    f.undo->undo();
    EXPECT_EQ(s.activeTimeline(), before);
    f.undo->redo();
    EXPECT_EQ(clip("a").durationFrames, 50);

    s.commitSpeedRate({"r"}, 4);
    EXPECT_DOUBLE_EQ(clip("r").speed, 4);
    EXPECT_EQ(clip("r").speedCurve->presetId, std::optional<std::string>("hero"));

    s.commitSpeedReset({"r"});
    EXPECT_DOUBLE_EQ(clip("r").speed, 1);
    EXPECT_FALSE(clip("r").speedCurve);
    EXPECT_EQ(f.undo->undoActionName(), "Reset Speed");

    const auto steps = f.undo->undoCount();
    s.commitSpeedReset({});
    EXPECT_EQ(f.undo->undoCount(), steps);
    EXPECT_EQ(events.back().second.at("change"), "reset");
}

TEST_F(RetimeFixture, DragCommitsOnceAndFallsBackToTheLastLegalSpeed) {
    s.setRetimeRipple(RetimeRipple::overwrite);
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 200, 100)})}));
    const Timeline before = s.activeTimeline();
    s.previewSpeedRate({"a", "b"}, 0.8);
    ASSERT_TRUE(s.retimeDragClipIds());
    EXPECT_EQ(clip("a").durationFrames, 125);
    s.previewSpeedRate({"a", "b"}, 0.6);
    EXPECT_EQ(clip("a").durationFrames, 167);
    s.previewSpeedRate({"a", "b"}, 0.4);  // refused: the last legal preview stays
    EXPECT_EQ(clip("a").durationFrames, 167);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_TRUE(events.empty());

    s.commitSpeedRate({"a", "b"}, 0.4);
    EXPECT_FALSE(s.retimeDragClipIds());
    EXPECT_FALSE(s.preDragTimeline);
    EXPECT_DOUBLE_EQ(clip("a").speed, 0.6);
    EXPECT_EQ(toast(), "Stopped at 0.6x. Those clips would overlap each other. Turn ripple on, or retime them one "
                       "at a time.");
    EXPECT_EQ(f.undo->undoCount(), 1u);
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline(), before);
}

TEST_F(RetimeFixture, IllegalReleaseWithoutAcceptedPreviewRestoresTheTimeline) {
    s.setRetimeRipple(RetimeRipple::overwrite);
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 120, 100)})}));
    const Timeline before = s.activeTimeline();
    s.previewSpeedRate({"a", "b"}, 0.5);
    s.commitSpeedRate({"a", "b"}, 0.5);
    EXPECT_EQ(s.activeTimeline(), before);
    EXPECT_EQ(toast(), "Those clips would overlap each other. Turn ripple on, or retime them one at a time.");
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

TEST_F(RetimeFixture, AnotherEditDuringADragStartsAFreshDrag) {
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100)}), makeTrack("w", {makeClip("c", 0, 10)})}));
    s.previewSpeedRate({"a"}, 2);
    s.editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].tracks[1].clips[0].startFrame = 5; });
    s.previewSpeedRate({"a"}, 4);
    EXPECT_EQ(s.preDragTimeline->tracks[0].clips[0].durationFrames, 50);  // the changed timeline is the new base
    s.commitSpeedRate({"a"}, 4);
    EXPECT_EQ(clip("a").durationFrames, 25);
    EXPECT_EQ(clip("c").startFrame, 5);
}

TEST_F(RetimeFixture, DurationReportsWhatTheRateRangeAllows) {
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 10)})}, 24));
    s.setClipDuration({"a"}, 0);
    EXPECT_TRUE(events.empty());
    s.setClipDuration({"a"}, 2000);
    EXPECT_EQ(clip("a").durationFrames, 1000);
    EXPECT_DOUBLE_EQ(clip("a").speed, 0.01);
    EXPECT_EQ(toast(), "Longest supported at this clip's length is 41.67s; 83.33s was out of range.");
    EXPECT_EQ(f.undo->undoActionName(), "Set Duration");
    s.setClipDuration({"a"}, 20);
    EXPECT_EQ(clip("a").durationFrames, 20);
    EXPECT_EQ(events.back().second.at("change"), "duration");
}

TEST_F(RetimeFixture, RampsRecordTheirPresetAndFlatRampsRemove) {
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100)})}));
    s.applySpeedRamp({"a"}, std::vector<SpeedCurve::Point>{{0, 1}, {1, 3}}, std::nullopt);
    EXPECT_EQ(events.back().second, (std::map<std::string, std::string>{{"change", "ramp"}, {"preset", "custom"}}));
    EXPECT_EQ(f.undo->undoActionName(), "Set Speed Ramp");
    ASSERT_TRUE(clip("a").speedCurve);
    const double speed = clip("a").speed;
    EXPECT_GT(speed, 1);

    s.applySpeedRamp({"a"}, std::vector<SpeedCurve::Point>{{0, 2}, {1, 2}}, std::string("montage"));
    EXPECT_EQ(events.back().second, (std::map<std::string, std::string>{{"change", "ramp_removed"}}));
    EXPECT_EQ(f.undo->undoActionName(), "Remove Speed Ramp");
    EXPECT_FALSE(clip("a").speedCurve);
    EXPECT_DOUBLE_EQ(clip("a").speed, speed);  // removal keeps the constant speed
}

TEST_F(RetimeFixture, PitchChangesOnlyClipsThatDiffer) {
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 100), makeClip("b", 100, 100)})}));
    s.setPreservesPitch({"a", "b"}, true);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    s.setPreservesPitch({"a"}, false);
    EXPECT_FALSE(clip("a").preservesPitch);
    EXPECT_TRUE(clip("b").preservesPitch);
    EXPECT_EQ(f.undo->undoActionName(), "Allow Pitch Shift");
}

TEST_F(RetimeFixture, SelectionSkipsNestedClipsAndClampingIsReported) {
    install(timelineOf({makeTrack("v", {makeClip("a", 0, 10), makeClip("n", 10, 10, MediaKind::sequence)}),
                        makeTrack("w", {makeClip("c", 0, 10)})}));
    s.selectedClipIds.set({"c", "n", "a"});
    EXPECT_EQ(s.retimeSelection(), (std::vector<std::string>{"a", "c"}));
    s.reportSpeedClamped(5000);
    EXPECT_EQ(toast(), "Speed supports 0.01x to 1000x. 5000x was clamped.");
}

} // namespace
} // namespace klavora::editor
