#include "KlavoraEditor/engine/editplanning/ClipSplit.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip clipAt(std::int64_t start, std::int64_t length) {
    Clip clip;
    clip.id = "c";
    clip.mediaRef = "m";
    clip.startFrame = start;
    clip.durationFrames = length;
    return clip;
}

TEST(ClipSplit, SplitsOnlyStrictlyInsideAndKeepsTheSourceCovered) {
    auto clip = clipAt(200, 100);
    clip.speed = 2;
    clip.trimStartFrame = 10;
    clip.trimEndFrame = 20;
    EXPECT_FALSE(splitClip(clip, 200));
    EXPECT_FALSE(splitClip(clip, 300));
    auto halves = splitClip(clip, 230);
    ASSERT_TRUE(halves);
    const auto& [left, right] = *halves;
    EXPECT_EQ(left.id, "c");
    EXPECT_NE(right.id, "c");
    EXPECT_EQ(left.durationFrames, 30);
    EXPECT_EQ(left.trimEndFrame, 160);
    EXPECT_EQ(right.startFrame, 230);
    EXPECT_EQ(right.durationFrames, 70);
    EXPECT_EQ(right.trimStartFrame, 70);
    EXPECT_EQ(right.trimEndFrame, 20);

    auto slow = clipAt(0, 3);
    slow.speed = 0.5;
    auto source = splitSourceFrames(slow, 1, 2);
    ASSERT_TRUE(source);
    EXPECT_EQ(*source, (std::pair<std::int64_t, std::int64_t>{1, 1}));
}

TEST(ClipSplit, FadesKeyframesAndWordsFollowTheirHalf) {
    auto clip = clipAt(0, 40);
    clip.fadeInFrames = 30;
    clip.fadeOutFrames = 25;
    clip.opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::linear}, {20, 0.0, Interpolation::linear}}};
    clip.wordTimings = std::vector<WordCue>{{"a", 0, 10}, {"b", 10, 20}};
    auto halves = splitClip(clip, 10);
    ASSERT_TRUE(halves);
    const auto& [left, right] = *halves;
    EXPECT_EQ(left.fadeInFrames, 10);
    EXPECT_EQ(left.fadeOutFrames, 0);
    EXPECT_EQ(right.fadeInFrames, 0);
    EXPECT_EQ(right.fadeOutFrames, 25);
    ASSERT_EQ(left.opacityTrack->keyframes.size(), 2u);
    EXPECT_DOUBLE_EQ(left.opacityTrack->keyframes[1].value, 0.5);
    EXPECT_EQ(left.opacityTrack->keyframes[1].interpolationOut, Interpolation::smooth);
    ASSERT_EQ(right.opacityTrack->keyframes.size(), 2u);
    EXPECT_DOUBLE_EQ(right.opacityTrack->keyframes[0].value, 0.5);
    EXPECT_EQ(right.opacityTrack->keyframes[1].frame, 10);
    EXPECT_EQ(*left.wordTimings, (std::vector<WordCue>{{"a", 0, 10}}));
    EXPECT_EQ(*right.wordTimings, (std::vector<WordCue>{{"b", 0, 10}}));

    auto [l, r] = splitWordTimings(std::vector<WordCue>{{"b", 10, 20}}, 5);
    EXPECT_EQ(*l, (std::vector<WordCue>{{"b", 4, 5}}));
    EXPECT_EQ(*r, (std::vector<WordCue>{{"b", 5, 15}}));
}

TEST(RangeRipple, MergesRangesAndRefusesATrackThatCannotFollow) {
    EXPECT_EQ(mergeFrameRanges({{20, 30}, {10, 20}, {5, 5}, {9, 3}}), (std::vector<FrameRange>{{10, 30}}));
    Track music;
    music.clips = {clipAt(0, 300), clipAt(320, 50)};
    music.clips[1].id = "later";
    const std::vector<FrameRange> removed{{100, 150}};
    const auto shifts = rippleShifts(music.clips, removed);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(shifts[0].newStartFrame, 270);
    EXPECT_EQ(validateRippleShifts(music, "A1", shifts), "Sync-locked track \"A1\" has no room to ripple.");
    Track early;
    early.clips = {clipAt(10, 20)};
    EXPECT_EQ(validateRippleShifts(early, "V2", {{"c", -1}}),
              "Sync-locked track \"V2\" would be pushed back before the timeline start.");
}

}  // namespace
}  // namespace klavora::editor
