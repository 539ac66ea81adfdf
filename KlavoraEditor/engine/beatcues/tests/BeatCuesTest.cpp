// Beats of a clip's source placed on its timeline: trim, speed ramp, skipped beats, numbering, limits.
#include "KlavoraEditor/engine/beatcues/BeatCues.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip clipAt(int64_t start, int64_t trim, int64_t duration) {
    Clip clip;
    clip.id = "c";
    clip.startFrame = start;
    clip.trimStartFrame = trim;
    clip.durationFrames = duration;
    return clip;
}

Timeline timelineAt30() {
    Timeline timeline;
    timeline.fps = 30;
    return timeline;
}

TEST(BeatCues, BeatsLandThroughTheTrimAndOutsideOnesAreSkipped) {
    const Clip clip = clipAt(100, 30, 300);
    EXPECT_EQ(BeatCues::timelineFrame(2.0, clip, 30), 130);
    EXPECT_EQ(BeatCues::timelineFrame(0.5, clip, 30), std::nullopt);
    EXPECT_EQ(BeatCues::timelineFrame(12.0, clip, 30), std::nullopt);
    // The end of the source span maps to the clip's end, which is no frame of the clip.
    EXPECT_EQ(BeatCues::timelineFrame(11.0, clip, 30), 400);
    EXPECT_TRUE(BeatCues::cues({11.0}, clip, timelineAt30()).empty());
    EXPECT_EQ(BeatCues::timelineFrame(NAN, clip, 30), std::nullopt);
    EXPECT_EQ(BeatCues::timelineFrame(2.0, clip, 0), std::nullopt);
}

TEST(BeatCues, ARampSpreadsSourceTimeOverTheClip) {
    Clip clip = clipAt(0, 0, 100);
    clip.speed = 1;
    clip.speedCurve = SpeedCurvePresets::curve(SpeedCurvePreset::hero);
    // Fast at the ends, slow in the middle: the source's midpoint still plays at the clip's midpoint
    // (the curve is symmetric), a quarter of the source plays well before a quarter of the clip.
    EXPECT_EQ(BeatCues::timelineFrame(50.0 / 30, clip, 30), 50);
    EXPECT_LT(*BeatCues::timelineFrame(25.0 / 30, clip, 30), 25);
}

TEST(BeatCues, OneCuePerFreeFrameNumberedInTheGivenOrder) {
    const Clip clip = clipAt(100, 30, 300);
    Timeline timeline = timelineAt30();
    timeline.markers = {SequenceCue{"m", 160, "Chorus"}};
    // 3.0 s lands on the existing marker's frame; 2.0 and 2.001 s share frame 130.
    const auto markers = BeatCues::cues({5.0, 3.0, 2.0, 2.001}, clip, timeline);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].name, "Chorus");
    EXPECT_EQ(markers[1].frame, 220);
    EXPECT_EQ(markers[1].name, "Beat 1");
    EXPECT_EQ(markers[2].frame, 130);
    EXPECT_EQ(markers[2].name, "Beat 2");
    EXPECT_NE(markers[1].id, markers[2].id);
}

TEST(BeatCues, AFullMarkerListRefusesMore) {
    const Clip clip = clipAt(0, 0, 300);
    Timeline timeline = timelineAt30();
    for (int i = 0; i < 10'000; ++i) timeline.markers.push_back(SequenceCue{"m" + std::to_string(i), 1000 + i, "M"});
    EXPECT_THROW(BeatCues::cues({1.0}, clip, timeline), CueIssue);
}

}  // namespace
}  // namespace klavora::editor
