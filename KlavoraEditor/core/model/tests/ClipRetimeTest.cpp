#include "KlavoraEditor/core/model/Clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

Clip constantClip(int64_t start, int64_t duration, double speed, int64_t trimStart = 0, int64_t trimEnd = 0) {
    Clip clip;
    clip.startFrame = start;
    clip.durationFrames = duration;
    clip.speed = speed;
    clip.trimStartFrame = trimStart;
    clip.trimEndFrame = trimEnd;
    return clip;
}

SpeedCurve ramp() { return SpeedCurve{{{0, 1}, {0.5, 1}, {1, 3}}, std::nullopt}; }

TEST(ClipRetime, SourceFrameAtClampsToTheClip) {
    Clip clip = constantClip(100, 50, 2, 10);
    EXPECT_EQ(clip.sourceFrameAt(125), 60);
    EXPECT_EQ(clip.sourceFrameAt(90), 10);
    EXPECT_EQ(clip.sourceFrameAt(200), 110);
    EXPECT_EQ(constantClip(0, 3, 1.5).sourceFrameCount(), 5);  // 4.5 rounds away from zero
    EXPECT_EQ(constantClip(0, 0, 1, 7).sourceFrameAt(3), 7);
}

TEST(ClipRetime, ProgressAndOffsetExtrapolateWithEdgeRates) {
    Clip clip = constantClip(0, 50, 2);
    EXPECT_DOUBLE_EQ(clip.sourceProgressAt(-10), -0.2);
    EXPECT_DOUBLE_EQ(clip.timelineOffsetAt(-0.2), -10);
    EXPECT_DOUBLE_EQ(clip.sourceProgressAt(60), 1.2);
    EXPECT_DOUBLE_EQ(clip.timelineOffsetAt(1.2), 60);
    EXPECT_EQ(clip.sourceProgressAt(std::nan("")), 0);
    EXPECT_EQ(clip.timelineOffsetAt(INFINITY), 0);
    Clip slow = constantClip(0, 50, 0.001);  // N rounds to 0
    EXPECT_TRUE(std::isfinite(slow.sourceProgressAt(-10)));
    EXPECT_DOUBLE_EQ(slow.sourceProgressAt(-10), -10 * 0.01);  // rate floored at 0.01, N' = 1
}

TEST(ClipRetime, CurvedMappingRoundTrips) {
    Clip clip = constantClip(0, 100, 2);
    clip.speedCurve = ramp();
    for (double p : {0.0, 0.1, 0.5, 0.77, 1.0}) {
        double offset = clip.timelineOffsetAt(p);
        EXPECT_NEAR(clip.sourceProgressAt(offset), p, 1e-9) << p;
    }
    // The slow first half of the source takes more than half of the timeline.
    EXPECT_GT(clip.timelineOffsetAt(0.5), 50);
}

TEST(ClipRetime, TimelineFrameForSourceTime) {
    Clip clip = constantClip(100, 50, 1, 10);
    EXPECT_EQ(clip.timelineFrameForSourceTime(10.0 / 30, 30), 100);
    EXPECT_EQ(clip.timelineFrameForSourceTime(59.0 / 30, 30), 149);
    EXPECT_FALSE(clip.timelineFrameForSourceTime(60.0 / 30, 30));  // end of the used range
    EXPECT_FALSE(clip.timelineFrameForSourceTime(5.0 / 30, 30));   // before the trim
    Clip fast = constantClip(100, 50, 2, 10);
    EXPECT_FALSE(fast.timelineFrameForSourceTime(109.0 / 30, 30));  // rounds onto the end
}

TEST(ClipRetime, RetimedTrimOfConstantAndCurvedClips) {
    Clip clip = constantClip(100, 50, 2, 10, 20);
    EXPECT_EQ(clip.retimedTrim(30, 20), (Clip::RetimedTrim{110, 40, 2, std::nullopt}));
    EXPECT_EQ(clip.retimedTrim(0, 20), (Clip::RetimedTrim{95, 55, 2, std::nullopt}));
    EXPECT_FALSE(clip.retimedTrim(70, 60));  // nothing left to show
    EXPECT_FALSE(constantClip(0, 50, 2, 0, 0).retimedTrim(-1'000'000'000, 0));  // far beyond the timeline

    Clip curved = constantClip(0, 100, 2);
    curved.speedCurve = ramp();
    // Keep only the constant first half of the source (source frames 0...100 of 200).
    auto half = curved.retimedTrim(0, 100);
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->speedCurve);
    EXPECT_NEAR(half->speed, 100.0 / static_cast<double>(half->durationFrames), 1e-12);
    auto tail = curved.retimedTrim(50, 0);
    ASSERT_TRUE(tail);
    ASSERT_TRUE(tail->speedCurve);
    EXPECT_EQ(tail->speedCurve->points.front().t, 0);
    EXPECT_EQ(tail->speedCurve->points.back().rate, 3);
}

TEST(ClipRetime, SegmentsAndSamples) {
    EXPECT_TRUE(constantClip(0, 0, 1).speedSegments().empty());
    Clip constant = constantClip(0, 40, 1.5);
    constant.speedCurve = SpeedCurve{{{0, 2}, {1, 2}}, std::nullopt};
    EXPECT_EQ(constant.speedSegments(), (std::vector<SpeedCurve::Segment>{{0, 60, 40}}));
    EXPECT_FALSE(constant.speedCurveSamples(8));

    Clip curved = constantClip(0, 100, 2);
    curved.speedCurve = ramp();
    auto samples = curved.speedCurveSamples(1);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), 3u);
    EXPECT_EQ((*samples)[0], 0);
    EXPECT_NEAR((*samples)[1], curved.sourceProgressAt(50), 1e-9);
    EXPECT_EQ((*samples)[2], 1);
    EXPECT_DOUBLE_EQ(sampledProgress(samples, 0.25), (*samples)[1] / 2);
    EXPECT_EQ(sampledProgress(std::nullopt, 0.3), 0.3);
    EXPECT_EQ(sampledProgress(samples, std::nan("")), 0);
    int64_t frames = 0;
    for (const auto& s : curved.speedSegments()) frames += s.outputFrames;
    EXPECT_EQ(frames, 100);
}

TEST(SpeedLabel, FormatDecimalTrimmed) {
    struct Case {
        double value;
        const char* text;
    };
    for (auto c : std::vector<Case>{{1, "1x"},      {1.5, "1.5x"},  {0.333, "0.33x"}, {0.996, "1x"},
                                    {2.004, "2x"},  {2.006, "2.01x"}, {-1, "-1x"},   {-0.5, "-0.5x"},
                                    {0.25, "0.25x"}, {1e20, "1000000000000000x"},
                                    {std::numeric_limits<double>::quiet_NaN(), "\u2014"}}) {
        EXPECT_EQ(formatDecimalTrimmed(c.value), c.text) << c.value;
    }
}

TEST(SpeedCurveModel, NormalisationAndValidity) {
    auto none = SpeedCurve::normalized(SpeedCurve{{{NAN, 1}}, std::nullopt});
    EXPECT_FALSE(none);
    auto merged = SpeedCurve::normalized(SpeedCurve{{{0, 1}, {0.001, 4}, {1, 2}}, "preset"});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->points, (std::vector<SpeedCurve::Point>{{0, 4}, {1, 2}}));
    EXPECT_EQ(merged->presetId, "preset");
    SpeedCurve many;
    for (int i = 0; i <= 40; ++i) many.points.push_back({i / 40.0, 1.0 + i});
    auto thinned = SpeedCurve::normalized(many);
    ASSERT_TRUE(thinned);
    EXPECT_EQ(thinned->points.size(), 32u);
    EXPECT_TRUE(thinned->isValid());
    EXPECT_FALSE((SpeedCurve{{{0, 1}, {0.9, 1}}, std::nullopt}.isValid()));
    EXPECT_TRUE((SpeedCurve{{{0, 1}, {1, 1.0 + 1e-10}}, std::nullopt}.isConstant()));
}

} // namespace
} // namespace klavora::editor
