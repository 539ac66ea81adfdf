#include "platform/loudness/ebur128/ebur128_meter.h"
#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/loudness/file_loudness.h"
#include "platform/loudness/memory/memory_audio_reader.h"
#include "platform/media/media_error.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

namespace platform::loudness {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = std::numbers::pi;

class LoudnessFfmpegTest : public ::testing::Test {
protected:
    process::Output runFfmpeg(std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        process::SpawnOptions options;
        options.argv = argv;
        return process::run(options, std::chrono::seconds(120));
    }

    fs::path make(const std::string& name, const std::string& filter, const std::string& rate, double seconds) {
        const fs::path out = dir.path() / name;
        auto result = runFfmpeg({"-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=frequency=997:sample_rate=" + rate + ":duration=" + std::to_string(seconds),
                                 "-f", "lavfi", "-i",
                                 "anoisesrc=color=pink:seed=42:amplitude=0.5:sample_rate=" + rate +
                                     ":duration=" + std::to_string(seconds),
                                 "-filter_complex", "[0][1]amix=inputs=2," + filter, "-ac", "2", out.string()});
        EXPECT_TRUE(result.status.success()) << result.err;
        return out;
    }

    // The last integrated loudness and true peak that FFmpeg's ebur128 filter reports.
    std::pair<double, double> reference(const fs::path& file) {
        const fs::path meta = dir.path() / "meta.txt";
        auto result = runFfmpeg({"-nostats", "-i", file.string(), "-af",
                                 "ebur128=peak=true:metadata=1,ametadata=mode=print:file=" + meta.string(), "-f",
                                 "null", "-"});
        EXPECT_TRUE(result.status.success()) << result.err;
        std::ifstream in(meta);
        std::string line;
        double integrated = NAN;
        double peak = NAN;
        while (std::getline(in, line)) {
            if (line.rfind("lavfi.r128.I=", 0) == 0) integrated = std::stod(line.substr(13));
            if (line.rfind("lavfi.r128.true_peak=", 0) == 0) peak = std::stod(line.substr(21));
        }
        return {integrated, 20 * std::log10(peak)};
    }

    testsupport::TempDir dir;
};

TEST_F(LoudnessFfmpegTest, FiguresMatchFfmpegEbur128) {
    struct Case {
        std::string name;
        std::string filter;
        std::string rate;
    };
    for (const Case& c : {Case{"loud.m4a", "volume=1.6", "44100"}, Case{"quiet.wav", "volume=0.2", "48000"},
                          Case{"mono.wav", "volume=0.9,pan=stereo|c0=c0|c1=c0", "32000"}}) {
        const fs::path file = make(c.name, c.filter, c.rate, 6);
        const auto [integrated, truePeak] = reference(file);
        auto reader = openFfmpegAudioReader(file.string(), 0);
        const LoudnessFigures figures = measureReader(*reader, makeEbur128Meter);
        ASSERT_TRUE(figures.integratedLUFS) << c.name;
        ASSERT_TRUE(figures.truePeakDBTP) << c.name;
        EXPECT_NEAR(*figures.integratedLUFS, integrated, 0.1) << c.name;
        EXPECT_NEAR(*figures.truePeakDBTP, truePeak, 0.1) << c.name;
        EXPECT_NEAR(figures.seconds, 6.0, 0.05) << c.name;
        ASSERT_TRUE(figures.samplePeakDBFS);
        EXPECT_LE(*figures.samplePeakDBFS, *figures.truePeakDBTP + 1e-9);
    }
}

TEST_F(LoudnessFfmpegTest, ReaderStartsAtTheRequestedTime) {
    const fs::path file = make("seek.wav", "volume=1", "48000", 3);
    auto reader = openFfmpegAudioReader(file.string(), 1.0);
    EXPECT_NEAR(measureReader(*reader, makeEbur128Meter).seconds, 2.0, 0.01);
}

TEST_F(LoudnessFfmpegTest, FilesWithoutSoundAreRefused) {
    const fs::path silentVideo = dir.path() / "picture.mp4";
    auto result = runFfmpeg({"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                             silentVideo.string()});
    ASSERT_TRUE(result.status.success()) << result.err;
    EXPECT_THROW(openFfmpegAudioReader(silentVideo.string(), 0), media::MediaError);
    EXPECT_THROW(openFfmpegAudioReader((dir.path() / "missing.wav").string(), 0), media::MediaError);
    std::ofstream(dir.path() / "junk.wav") << "not a sound file";
    EXPECT_THROW(openFfmpegAudioReader((dir.path() / "junk.wav").string(), 0), media::MediaError);
}

std::vector<float> stereoSine(double amplitude, double seconds, unsigned rate = 48000) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * kPi * 1000.0 * static_cast<double>(i) / rate));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

TEST(LoudnessMeter, ReferenceSineSilenceAndShortSignals) {
    // EBU Tech 3341: a 1 kHz stereo sine at -23 dBFS reads -23 LUFS.
    MemoryAudioReader sine(stereoSine(std::pow(10.0, -23.0 / 20), 20), 2, 48000);
    const auto figures = measureReader(sine, makeEbur128Meter);
    ASSERT_TRUE(figures.integratedLUFS);
    EXPECT_NEAR(*figures.integratedLUFS, -23.0, 0.1);
    EXPECT_NEAR(*figures.samplePeakDBFS, -23.0, 0.01);

    MemoryAudioReader silence(std::vector<float>(48000 * 2 * 2, 0.0f), 2, 48000);
    const auto quiet = measureReader(silence, makeEbur128Meter);
    EXPECT_FALSE(quiet.integratedLUFS);
    EXPECT_FALSE(quiet.truePeakDBTP);
    EXPECT_FALSE(quiet.samplePeakDBFS);
    EXPECT_DOUBLE_EQ(quiet.seconds, 2.0);

    MemoryAudioReader shortSine(stereoSine(0.5, 0.3), 2, 48000);  // under one 400 ms block
    const auto brief = measureReader(shortSine, makeEbur128Meter);
    EXPECT_FALSE(brief.integratedLUFS);
    EXPECT_TRUE(brief.truePeakDBTP);

    EXPECT_THROW(makeEbur128Meter(0, 48000), std::invalid_argument);
}

TEST(LoudnessMeter, CancellationStopsTheReading) {
    MemoryAudioReader sine(stereoSine(0.5, 5), 2, 48000);
    int calls = 0;
    EXPECT_THROW(measureReader(sine, makeEbur128Meter, [&] { return ++calls > 3; }), std::runtime_error);
}

} // namespace
} // namespace platform::loudness
