#include "platform/media/audio_mix.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

MediaTime frames(std::int64_t n) { return MediaTime(n, 30); }

TEST(CompositionAudioMixTest, VolumeEnvelopeOfStepsAndRamps) {
    AudioMixInputParameters p(3);
    EXPECT_FLOAT_EQ(p.volume_at(frames(10)), 1.0f);  // nothing set: full volume
    EXPECT_FALSE(p.volume_ramp_at(MediaTime::zero()));

    p.set_volume(0.0f, MediaTime::zero());
    p.set_volume_ramp(0.0f, 1.0f, MediaTimeRange(frames(30), frames(60)));
    p.set_volume_ramp(0.5f, 0.5f, MediaTimeRange(frames(120), frames(30)));

    ASSERT_TRUE(p.volume_ramp_at(MediaTime::zero()));
    EXPECT_EQ(p.volume_ramp_at(MediaTime::zero())->range.duration(), MediaTime::zero());
    EXPECT_FALSE(p.volume_ramp_at(frames(10)));  // a step is found only at its own time
    EXPECT_FLOAT_EQ(p.volume_at(frames(10)), 0.0f);
    EXPECT_FLOAT_EQ(p.volume_at(frames(60)), 0.5f);
    EXPECT_FLOAT_EQ(p.volume_at(frames(100)), 1.0f);  // after a ramp its end volume holds
    EXPECT_FLOAT_EQ(p.volume_at(frames(130)), 0.5f);
    EXPECT_EQ(p.volume_ramp_at(frames(89))->end_volume, 1.0f);

    // An entry at the same start replaces the earlier one; non-numeric input is ignored.
    p.set_volume_ramp(0.2f, 0.4f, MediaTimeRange(frames(30), frames(60)));
    p.set_volume(0.9f, MediaTime::indefinite());
    p.set_volume_ramp(0.9f, 0.9f, MediaTimeRange(frames(0), MediaTime::indefinite()));
    ASSERT_EQ(p.volume_ramps().size(), 3u);
    EXPECT_FLOAT_EQ(p.volume_at(frames(60)), 0.3f);
    for (std::size_t i = 0; i + 1 < p.volume_ramps().size(); ++i)
        EXPECT_LT(p.volume_ramps()[i].range.start(), p.volume_ramps()[i + 1].range.start());
}

TEST(CompositionAudioMixTest, ParametersAreFoundByTrack) {
    AudioMix mix;
    mix.input_parameters.emplace_back(4);
    mix.input_parameters.back().set_pitch_algorithm(PitchAlgorithm::varispeed);
    mix.input_parameters.emplace_back(9);
    ASSERT_TRUE(mix.parameters_for(4));
    EXPECT_EQ(mix.parameters_for(4)->pitch_algorithm(), PitchAlgorithm::varispeed);
    EXPECT_EQ(mix.parameters_for(9)->pitch_algorithm(), PitchAlgorithm::spectral);
    EXPECT_EQ(mix.parameters_for(5), nullptr);
}

}  // namespace
}  // namespace platform::media
