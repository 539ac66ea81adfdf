#include "KlavoraEditor/agent/reads/SpeechPresenceScan.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

TEST(SpeechPresenceScan, LevelsPerBlockAndSilenceIsNotSpeech) {
    testsupport::TempDir folder;
    const auto silence = folder.path() / "silence.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "10", silence.string()});
    auto scan = SpeechPresenceScan::scanAudio(silence);
    EXPECT_EQ(scan.levels.size(), 313u);  // 312 full blocks and one of 256 samples
    EXPECT_TRUE(std::all_of(scan.levels.begin(), scan.levels.end(), [](float l) { return l == -70; }));
    EXPECT_FALSE(scan.speechLike);
}

TEST(SpeechPresenceScan, ASteadyToneIsNotSpeech) {
    testsupport::TempDir folder;
    const auto tone = folder.path() / "tone.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", tone.string()});
    auto scan = SpeechPresenceScan::scanAudio(tone);
    EXPECT_EQ(scan.levels.size(), 94u);
    EXPECT_GT(scan.levels[10], -25);  // the test sine peaks at -18 dB, about -21 dB in level
    EXPECT_FALSE(scan.speechLike);  // all in the voice band, but without spectral change
}

TEST(SpeechPresenceScan, PictureOnlyMovieHasNoAudioTrack) {
    testsupport::TempDir folder;
    const auto movie = folder.path() / "picture.mov";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10", "-t", "1", movie.string()});
    try {
        SpeechPresenceScan::scanAudio(movie);
        FAIL() << "scanned a movie without sound";
    } catch (const PCMTrackDrainError& error) {
        EXPECT_EQ(error.kind(), PCMTrackDrainError::Kind::noAudioTrack);
        EXPECT_STREQ(error.what(), "picture.mov");
    }
}

TEST(SpeechPresenceScan, HelpersMeasureAsDefined) {
    std::vector<float> full(512, 1.0f), half(256, 0.5f);
    EXPECT_FLOAT_EQ(linearToDecibels(full.data(), full.size(), 512).front(), 0);
    EXPECT_NEAR(linearToDecibels(half.data(), half.size(), 512).front(), 20 * std::log10(0.5), 1e-5);

    std::vector<float> wave(512);
    for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<float>(std::sin(2 * M_PI * 32 * i / 512.0));
    auto spectrum = powerSpectrum(wave.data(), wave.size());
    ASSERT_EQ(spectrum.size(), 256u);
    EXPECT_EQ(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin(), 32);

    std::vector<float> levels;
    for (int i = 0; i < 100; ++i) levels.push_back(i % 2 ? -10.0f : -60.0f);
    const double threshold = speechLevelThreshold(levels, -60, -10);
    EXPECT_GT(threshold, -60);
    EXPECT_LT(threshold, -10);
    EXPECT_EQ(speechLevelThreshold(levels, -10, -10), -10);
}

}  // namespace
}  // namespace klavora::editor
