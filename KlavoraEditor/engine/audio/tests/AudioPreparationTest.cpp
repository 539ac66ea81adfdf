#include "KlavoraEditor/engine/audio/AudioPreparation.h"
#include "KlavoraEditor/engine/audio/SpeechPresence.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

// Sound only from 2 s to 4 s of an 8 s file: decoded in 2-second chunks, every second holds what the
// file holds there, and exactly the range's frames arrive.
TEST(AudioPreparation, ARangeDecodesInChunksWithEverySampleInItsPlace) {
    testsupport::TempDir dir;
    const auto file = dir / "burst.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*300*t),0)':s=44100:d=8", file.string()});
    MediaReadBackend backend;
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend.sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
    std::vector<float> samples;
    std::vector<double> progress;
    AudioPreparation::decodeRange(
        file, 1, 16000, 1, 7.5, {}, [&](double fraction) { progress.push_back(fraction); },
        [&](PcmBuffer& buffer) { samples.insert(samples.end(), buffer.channels[0].begin(), buffer.channels[0].end()); },
        backend);
    ASSERT_EQ(samples.size(), 104000u);
    EXPECT_EQ(progress.size(), 4u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    auto rms = [&](double from, double to) {
        double sum = 0;
        const auto a = static_cast<std::size_t>((from - 1) * 16000), b = static_cast<std::size_t>((to - 1) * 16000);
        for (std::size_t i = a; i < b; ++i) sum += samples[i] * samples[i];
        return std::sqrt(sum / static_cast<double>(b - a));
    };
    EXPECT_LT(rms(1.0, 1.95), 0.01);
    EXPECT_NEAR(rms(2.05, 3.95), 0.5 / std::sqrt(2.0), 0.02);
    EXPECT_LT(rms(4.05, 7.5), 0.01);
}


// Speech between silences ends where the silence starts again: the threshold lies between the two
// levels, so the hysteresis below it cannot reach the silence floor.
TEST(SpeechPresence, SpeechBetweenSilencesIsOneWidenedSpan) {
    std::vector<float> levels(30, -70.0f);
    levels.insert(levels.end(), 30, -12.0f);
    levels.insert(levels.end(), 30, -70.0f);
    const double frame = 0.032;
    const auto spans = SpeechPresence::spans(SpeechPresence::speechMask(levels, frame), frame);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_NEAR(spans[0].start, (30 - 3) * frame, 1e-9);  // widened by round(0.08 / 0.032) = 3 frames
    EXPECT_NEAR(spans[0].end, (60 + 3) * frame, 1e-9);
    EXPECT_TRUE(SpeechPresence::speechMask(std::vector<float>(10, -70.0f), frame) == std::vector<bool>(10, false));
    EXPECT_TRUE(SpeechPresence::speechMask(std::vector<float>(10, -20.0f), frame) == std::vector<bool>(10, true));
}

}  // namespace
}  // namespace klavora::editor
