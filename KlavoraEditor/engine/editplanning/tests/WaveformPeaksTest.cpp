#include "KlavoraEditor/engine/editplanning/WaveformPeaks.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

TEST(WaveformPeaks, BucketRateAndLevels) {
    EXPECT_DOUBLE_EQ(waveformBucketRate(60), 200);
    EXPECT_NEAR(waveformBucketRate(7200), 33.333, 0.001);
    EXPECT_DOUBLE_EQ(waveformBucketRate(std::nan("")), 200);
    EXPECT_EQ(WaveformPeakAccumulator(200, 48000).samplesPerBucket(), 240);
    EXPECT_EQ(WaveformPeakAccumulator(waveformBucketRate(7200), 48000).samplesPerBucket(), 1440);
    EXPECT_FLOAT_EQ(waveformPeakLevel(0), 1);
    EXPECT_FLOAT_EQ(waveformPeakLevel(1), 0);
    EXPECT_NEAR(waveformPeakLevel(0.1f), 0.4, 1e-6);   // -20 dB
    EXPECT_FLOAT_EQ(waveformPeakLevel(0.001f), 1);     // -60 dB

    WaveformPeakAccumulator partial(200, 1000);  // 5 samples a bucket
    const float samples[] = {0.1f, 0.1f, 1.0f, 0.1f, 0.1f, 0.1f, 0.1f};
    partial.add(samples, 3);
    partial.add(samples + 3, 4);
    const auto levels = partial.finish();
    ASSERT_EQ(levels.size(), 2u);  // a full bucket across two buffers, then the partial one
    EXPECT_FLOAT_EQ(levels[0], 0);
    EXPECT_NEAR(levels[1], 0.4, 1e-6);
}

TEST(WaveformPeaks, ReadsAToneFileAndRefusesPictureOnlyMovies) {
    testsupport::TempDir folder;
    const auto tone = folder.path() / "tone.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", tone.string()});
    const auto levels = readWaveformPeaks(tone, 0, 0, true);
    EXPECT_EQ(levels.size(), 400u);
    EXPECT_NEAR(levels[100], 18.06 / 50, 0.01);  // the test sine peaks at 1/8, -18 dB
    EXPECT_EQ(readWaveformPeaks(tone, 0.5, 1.0, false).size(), 100u);

    const auto movie = folder.path() / "picture.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10", "-t", "1", movie.string()});
    try {
        readWaveformPeaks(movie, 0, 0, true);
        ADD_FAILURE() << "a picture-only movie has no waveform";
    } catch (const WaveformReadError& error) {
        EXPECT_EQ(error.kind, WaveformReadError::Kind::noAudioTrack);
        EXPECT_STREQ(error.what(), "picture.mp4");
    }
}

}  // namespace
}  // namespace klavora::editor
