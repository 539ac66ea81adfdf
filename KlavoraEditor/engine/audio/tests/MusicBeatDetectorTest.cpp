#include "KlavoraEditor/engine/audio/MusicBeatDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

constexpr std::size_t kFrame = MusicBeatDetector::kFrame;

// Silent frames with a short 2 kHz burst in the middle of each frame listed (at the gain given).
std::vector<float> bursts(std::size_t frames, const std::vector<std::pair<std::size_t, float>>& at) {
    std::vector<float> samples(frames * kFrame, 0.0f);
    for (const auto& [frame, gain] : at) {
        for (std::size_t i = 200; i < 232; ++i)
            samples[frame * kFrame + i] = gain * static_cast<float>(std::sin(2 * 3.14159265 * 2000 * static_cast<double>(i) / 16000));
    }
    return samples;
}

std::vector<double> beatsOf(const std::vector<float>& samples, double sensitivity = 1.5) {
    MusicBeatDetector detector;
    detector.push(samples.data(), samples.size());
    return detector.beats(sensitivity);
}

TEST(MusicBeatDetector, BurstsInSilenceAreBeatsAtTheirFrames) {
    EXPECT_TRUE(beatsOf(std::vector<float>(40 * kFrame, 0.0f)).empty());
    EXPECT_EQ(beatsOf(bursts(40, {{20, 0.8f}})), (std::vector<double>{20 * 0.032}));
    // Bursts at most five frames apart are one beat: the stronger one.
    EXPECT_EQ(beatsOf(bursts(60, {{20, 0.8f}, {25, 0.8f}})), (std::vector<double>{20 * 0.032}));
    EXPECT_EQ(beatsOf(bursts(60, {{20, 0.5f}, {25, 0.9f}})), (std::vector<double>{25 * 0.032}));
    EXPECT_EQ(beatsOf(bursts(60, {{20, 0.8f}, {26, 0.8f}})), (std::vector<double>{20 * 0.032, 26 * 0.032}));
}

TEST(MusicBeatDetector, PartialFramesBadSamplesAndSensitivity) {
    MusicBeatDetector detector;
    std::vector<float> samples(700, 0.0f);
    samples[3] = std::numeric_limits<float>::quiet_NaN();
    samples[4] = std::numeric_limits<float>::infinity();
    detector.push(samples.data(), samples.size());
    EXPECT_EQ(detector.envelope().size(), 1u);
    EXPECT_TRUE(detector.beats(1).empty());
    EXPECT_EQ(detector.envelope().size(), 2u);  // the 188 pending samples padded and analysed
    EXPECT_EQ(detector.envelope()[0], 0.0f);
    EXPECT_NO_THROW(detector.beats(4));
    for (double bad : {0.5, 4.5, std::nan("")}) {
        try {
            detector.beats(bad);
            ADD_FAILURE() << bad;
        } catch (const MusicBeatDetector::Failure& failure) {
            EXPECT_EQ(failure.message(), "Beat sensitivity must be between 1 and 4.");
        }
    }
}

}  // namespace
}  // namespace klavora::editor
