#include "KlavoraEditor/engine/audio/AudioPreparation.h"
#include "KlavoraEditor/engine/audio/SpeechPresence.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"
#include "platform/process/process.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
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


// The mean square of a file's sound between two times, read back with ffmpeg's volumedetect.
double meanVolumeDB(const std::filesystem::path& file, double from, double to) {
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-nostdin", "-ss", std::to_string(from), "-to", std::to_string(to),
                    "-i", file.string(), "-af", "volumedetect", "-f", "null", "-"};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    const auto at = result.err.rfind("mean_volume:");
    return at == std::string::npos ? std::nan("") : std::stod(result.err.substr(at + 12));
}

// Steady noise under a voice-like tone: the cleaned copy is AAC at 48 kHz of the source's length and
// channel count, with the noise between the words far quieter.
TEST(AudioPreparation, VoiceCleanupWritesAQuieterCopyOfTheSameLength) {
    testsupport::TempDir dir;
    const auto source = dir / "take.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                             "aevalsrc='if(between(t,2,4),0.4*sin(2*PI*220*t)*(1+0.5*sin(2*PI*5*t)),0)':s=48000:d=6",
                             "-f", "lavfi", "-i", "anoisesrc=color=white:amplitude=0.03:d=6:r=48000", "-filter_complex",
                             "[0][1]amix=inputs=2:normalize=0", source.string()});
    MediaReadBackend backend;
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend.sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
    platform::media::ffmpeg::FfmpegMovieWriterFactory writers;
    const auto output = dir / "clean" / "take.m4a";
    std::vector<double> progress;
    AudioPreparation::prepareVoiceCleanup(source, output, {}, [&](double p) { progress.push_back(p); }, 1, 2, backend, writers);
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_NEAR(progress.back(), 1.0, 1e-9);
    EXPECT_GE(progress.front(), 0.5);  // the second of two sources

    platform::process::SpawnOptions probe;
    probe.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration",
                  "-of", "json", "--", output.string()};
    const auto probed = nlohmann::json::parse(platform::process::run(probe, std::chrono::seconds(60)).out);
    EXPECT_EQ(probed["streams"][0]["codec_name"], "aac");
    EXPECT_EQ(probed["streams"][0]["sample_rate"], "48000");
    EXPECT_EQ(probed["streams"][0]["channels"], 1);
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 6.0, 0.05);
    // Noise alone (after the voice) loses at least 10 dB.
    EXPECT_LT(meanVolumeDB(output, 4.5, 5.8), meanVolumeDB(source, 4.5, 5.8) - 10);
}

}  // namespace
}  // namespace klavora::editor
