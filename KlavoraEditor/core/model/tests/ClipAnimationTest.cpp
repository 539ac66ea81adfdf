#include "KlavoraEditor/core/model/ClipAnimation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

Clip clipOf(int64_t duration, MediaKind kind = MediaKind::video) {
    Clip clip;
    clip.startFrame = 100;
    clip.durationFrames = duration;
    clip.mediaType = kind;
    return clip;
}

TEST(ClipAnimation, FadeLevels) {
    struct Case {
        int64_t fadeIn;
        int64_t fadeOut;
        Interpolation shape;
        int64_t local;
        double level;
    };
    for (auto c : std::vector<Case>{
             {10, 0, Interpolation::linear, 0, 0},      {10, 0, Interpolation::linear, 5, 0.5},
             {10, 0, Interpolation::linear, 10, 1},     {10, 0, Interpolation::hold, 5, 0.5},
             {10, 0, Interpolation::smooth, 5, 0.5},    {10, 0, Interpolation::smooth, 2, 0.104},
             {0, 10, Interpolation::linear, 90, 1},     {0, 10, Interpolation::linear, 99, 0.1},
             {0, 10, Interpolation::linear, 100, 0},    {0, 0, Interpolation::linear, -1, 0},
             {0, 0, Interpolation::linear, 101, 0},
         }) {
        Clip clip = clipOf(100);
        clip.fadeInFrames = c.fadeIn;
        clip.fadeOutFrames = c.fadeOut;
        clip.fadeInInterpolation = c.shape;
        clip.fadeOutInterpolation = c.shape;
        EXPECT_NEAR(clipFadeLevel(clip, 100 + c.local), c.level, 1e-12) << c.fadeIn << "/" << c.fadeOut << " @" << c.local;
    }
}

TEST(ClipAnimation, VolumeKeysInAmplitudeOrDecibels) {
    Clip clip = clipOf(100, MediaKind::audio);
    clip.volumeTrack = ScalarSeries{{{0, 0.0, Interpolation::linear}, {10, -60.0, Interpolation::linear}}};
    clip.audioEnvelopeVersion = 1;
    EXPECT_NEAR(clipGainAt(clip, 105), 0.5, 1e-12);
    EXPECT_NEAR(*clipVolumeDecibelsAt(clip, 105), 20 * std::log10(0.5), 1e-9);
    clip.audioEnvelopeVersion.reset();
    EXPECT_NEAR(*clipVolumeDecibelsAt(clip, 105), -30, 1e-12);
    EXPECT_NEAR(clipGainAt(clip, 105), std::pow(10, -1.5), 1e-12);
    EXPECT_FALSE(clipVolumeDecibelsAt(clip, 200));  // one past the end
    EXPECT_FALSE(clipVolumeDecibelsAt(clip, 99));

    clip.volumeTrack = ScalarSeries{{{0, 20.0, Interpolation::linear}}};
    EXPECT_NEAR(clipGainAt(clip, 150), std::pow(10, 0.75), 1e-12);
    EXPECT_EQ(gainForDecibels(-60), 0);
}

TEST(ClipAnimation, KeyframeInterpolateStaysWithinRange) {
    ScalarSeries s{{{0, -60.0, Interpolation::smooth}, {10, 15.0, Interpolation::linear}, {20, 0.0, Interpolation::hold}}};
    for (int64_t f = -5; f <= 25; ++f) {
        double v = keyframeInterpolate(f, s, 0);
        EXPECT_GE(v, -60);
        EXPECT_LE(v, 15);
    }
    EXPECT_EQ(keyframeInterpolate(0, s, 0), -60);
    EXPECT_EQ(keyframeInterpolate(3, ScalarSeries{}, 4), 4);
}

TEST(ClipAnimation, OpacityFadesApplyToPictureNotAudio) {
    Clip video = clipOf(100);
    video.fadeInFrames = 10;
    video.opacity = 0.8;
    EXPECT_NEAR(clipOpacityAt(video, 105), 0.4, 1e-12);
    video.incomingTransition = Transition{TransitionKind::dipToBlack, 20, {}};
    EXPECT_NEAR(clipOpacityAt(video, 115), 0.8 * 0.5, 1e-12);
    EXPECT_NEAR(clipOpacityAt(video, 105), 0, 1e-12);

    Clip audio = clipOf(100, MediaKind::audio);
    audio.fadeInFrames = 10;
    EXPECT_EQ(clipOpacityAt(audio, 100), 1);
    EXPECT_EQ(clipGainAt(audio, 100), 0);
}

TEST(ClipAnimation, TransformFollowsSeries) {
    Clip clip = clipOf(100);
    clip.transform = Transform{0.4, 0.6, 0.5, 0.5, 10, true, false};
    clip.positionTrack = PairSeries{};
    Transform still = clipAnimationSample(clip, 150);
    EXPECT_DOUBLE_EQ(still.centerX, 0.4);  // empty position series keeps the centre
    EXPECT_FALSE(clipHasTransformAnimation(clip));

    clip.scaleTrack = PairSeries{{{0, {0.2, 0.2}, Interpolation::linear}, {10, {0.4, 0.4}, Interpolation::linear}}};
    Transform scaled = clipAnimationSample(clip, 105);
    EXPECT_DOUBLE_EQ(scaled.width, 0.3);
    EXPECT_DOUBLE_EQ(scaled.centerX, 0.4);  // scaling keeps the centre
    EXPECT_TRUE(scaled.flipHorizontal);

    clip.positionTrack = PairSeries{{{0, {0, 0}, Interpolation::linear}, {10, {0.2, 0.4}, Interpolation::linear}}};
    Transform moved = clipAnimationSample(clip, 110);
    EXPECT_DOUBLE_EQ(moved.centerX, 0.2 + 0.2);
    EXPECT_DOUBLE_EQ(moved.centerY, 0.4 + 0.2);
    Transform between = clipAnimationSampleAtTime(clip, 102.5);
    EXPECT_DOUBLE_EQ(between.width, 0.25);
    EXPECT_EQ(between.rotation, 10);
}

TEST(ClipAnimation, VolumeTrackTail) {
    ScalarSeries s{{{0, 0.0, Interpolation::linear}, {10, -60.0, Interpolation::linear}, {20, -6.0, Interpolation::hold}}};
    auto tail = volumeTrackTail(5, s, 0);
    ASSERT_TRUE(tail);
    ASSERT_EQ(tail->keyframes.size(), 3u);
    EXPECT_EQ(tail->keyframes[0].frame, 0);
    EXPECT_NEAR(tail->keyframes[0].value, 20 * std::log10(0.5), 1e-9);  // amplitude domain
    EXPECT_EQ(tail->keyframes[1].frame, 5);
    auto plain = keyframeSeriesTail(5, s, 0);
    EXPECT_NEAR(plain->keyframes[0].value, -30, 1e-12);
    auto atKey = volumeTrackTail(10, s, 0);
    EXPECT_EQ(atKey->keyframes[0].value, -60);
    EXPECT_FALSE(volumeTrackTail(3, ScalarSeries{}, 0));
}

} // namespace
} // namespace klavora::editor
