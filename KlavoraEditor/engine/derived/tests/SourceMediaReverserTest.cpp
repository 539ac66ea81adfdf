// Reversed copies of ffmpeg-made sources: picture order, the sound's sample order, the files left in
// the working folder (checked with ffprobe), the frame index on disk, the arithmetic of frame counts
// and free space, and cancellation.
#include "KlavoraEditor/engine/derived/CafFile.h"
#include "KlavoraEditor/engine/derived/SourceMediaReverser.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
namespace R = SourceMediaReverser;
using platform::media::MediaTime;

std::string probe(const fs::path& file, const std::string& stream, const std::string& entries) {
    platform::process::SpawnOptions options;
    options.argv = {"ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries", entries,
                    "-of", "csv=p=0", "--", file.string()};
    auto out = platform::process::run(options, std::chrono::seconds(60)).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// The average colour of a frame of `file` at `seconds`, as ffmpeg decodes it.
std::array<int, 3> colourAt(const fs::path& file, double seconds) {
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", file.string(), "-frames:v", "1",
                    "-vf", "scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    const auto out = platform::process::run(options, std::chrono::seconds(60)).out;
    if (out.size() < 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(out[0]), static_cast<unsigned char>(out[1]), static_cast<unsigned char>(out[2])};
}

class Reversal : public ::testing::Test {
protected:
    void SetUp() override {
        // Red for 0.5 s then blue for 0.5 s at 30 fps, over a rising ramp of sound (its value is the time).
        source = dir.path() / "source.mov";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=96x64:rate=30:duration=0.5", "-f", "lavfi",
                                 "-i", "color=c=blue:size=96x64:rate=30:duration=0.5", "-f", "lavfi", "-i",
                                 "aevalsrc=t:s=48000:d=1", "-filter_complex", "[0][1]concat=n=2:v=1[v]", "-map", "[v]",
                                 "-map", "2:a", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "pcm_f32le",
                                 source.string()});
    }
    testsupport::TempDir dir;
    fs::path source;
};

TEST_F(Reversal, PictureAndSoundPlayBackwardsInOneMovie) {
    std::vector<double> reports;
    const fs::path folder = dir.path() / "work" / "0";
    const auto result = R::reverseSourceMedia(source, 30, folder, [&](double f) { reports.push_back(f); }, {},
                                              R::Decoders::standard());
    EXPECT_EQ(result.url, folder / "reversed.mov");
    EXPECT_EQ(result.kind, MediaKind::video);
    EXPECT_EQ(result.sourceFrames, 30);
    EXPECT_TRUE(fs::exists(folder / "picture.mov"));
    EXPECT_TRUE(fs::exists(folder / "sound.caf"));
    EXPECT_FALSE(fs::exists(folder / "frames.index"));
    EXPECT_FALSE(fs::exists(folder / "forward.caf"));

    EXPECT_EQ(probe(result.url, "v:0", "stream=codec_name,nb_read_frames"), "prores,30");
    EXPECT_EQ(probe(result.url, "a:0", "stream=codec_name,sample_rate"), "pcm_f32le,48000");
    // Blue (the source's end) comes first, red last.
    const auto first = colourAt(result.url, 0.1);
    const auto lastColour = colourAt(result.url, 0.9);
    EXPECT_GT(first[2], 180);
    EXPECT_LT(first[0], 60);
    EXPECT_GT(lastColour[0], 180);
    EXPECT_LT(lastColour[2], 60);

    // The ramp runs down: sample j of the copy is the source's sample T - 1 - j.
    CafReader sound(folder / "sound.caf");
    ASSERT_EQ(sound.frames(), 48000);
    std::vector<float> samples(48000);
    ASSERT_EQ(sound.read(0, samples.data(), 48000), 48000u);
    EXPECT_NEAR(samples[0], 47999.0 / 48000, 1e-4);
    EXPECT_NEAR(samples[24000], 23999.0 / 48000, 1e-4);
    EXPECT_NEAR(samples[47999], 0, 1e-4);

    // Progress rises to 0.8 in the picture stage, 0.95 in the sound stage, and ends at 1.
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_NEAR(*std::find_if(reports.begin(), reports.end(), [](double f) { return f > 0.8 + 1e-9; }) - 0.8, 0, 0.15);
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    EXPECT_NEAR(reports[reports.size() - 2], 0.95, 1e-9);
}

TEST_F(Reversal, SoundOnlyGivesTheReversedSoundFile) {
    const fs::path tone = dir.path() / "tone.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=t:s=44100:d=0.5", "-c:a", "pcm_f32le", tone.string()});
    const auto result = R::reverseSourceMedia(tone, 24, dir.path() / "tone", {}, {}, R::Decoders::standard());
    EXPECT_EQ(result.kind, MediaKind::audio);
    EXPECT_EQ(result.url.filename(), "sound.caf");
    EXPECT_EQ(result.sourceFrames, 12);
    // 12 frames at 24 fps is exactly 0.5 s: 22,050 samples.
    EXPECT_EQ(CafReader(result.url).frames(), 22050);
}

TEST_F(Reversal, APhoneVideoKeepsItsDisplayRotation) {
    const fs::path flat = dir.path() / "flat.mp4";
    const fs::path phone = dir.path() / "phone.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x64:rate=30:duration=0.2", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", flat.string()});
    testsupport::run_ffmpeg({"-i", flat.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", phone.string()});
    const auto result = R::reverseSourceMedia(phone, 30, dir.path() / "phone", {}, {}, R::Decoders::standard());
    EXPECT_EQ(probe(result.url, "v:0", "stream_side_data=rotation"), "90");
    EXPECT_EQ(probe(result.url, "v:0", "stream=width,height"), "96,64");
}

TEST_F(Reversal, CancellingRemovesTheWorkingFilesOfTheStage) {
    int asked = 0;
    const fs::path folder = dir.path() / "cancelled";
    EXPECT_THROW(R::reverseSourceMedia(source, 30, folder, {}, [&] { return ++asked > 20; }, R::Decoders::standard()),
                 OperationCancelled);
    EXPECT_FALSE(fs::exists(folder / "frames.index"));
    EXPECT_FALSE(fs::exists(folder / "reversed.mov"));
}

TEST(ReversalArithmetic, FrameCountsAndTheirLimits) {
    EXPECT_EQ(R::reversalFrameCount(MediaTime(10, 1), 30), 300);
    EXPECT_EQ(R::reversalFrameCount(MediaTime(1001, 100), 30), 301);
    EXPECT_EQ(R::reversalFrameCount(MediaTime(1, 100), 30), 1);
    for (auto [duration, fps] : {std::pair{MediaTime(10, 1), 0}, {MediaTime(10, 1), 121}, {MediaTime(0, 1), 30},
                                 {MediaTime(-1, 1), 30}, {MediaTime(833334, 1), 120}}) {
        try {
            R::reversalFrameCount(duration, fps);
            ADD_FAILURE() << duration.seconds() << " at " << fps;
        } catch (const ClipDerivationError& e) {
            EXPECT_EQ(e.message(), "This source has no supported duration to reverse.");
        }
    }
}

TEST(ReversalArithmetic, SpaceEstimates) {
    EXPECT_DOUBLE_EQ(R::reversalSpaceNeeded(60, R::VideoFacts{1920, 1080, 30}), 7'853'395'456.0);
    EXPECT_DOUBLE_EQ(R::reversalSpaceNeeded(60, std::nullopt), 388'435'456.0);
    EXPECT_DOUBLE_EQ(R::reversalSpaceNeeded(1, R::VideoFacts{16384, 1, 0}), 16384.0 * 2 + 2e6 + 268'435'456.0);
    for (auto facts : {R::VideoFacts{16385, 10, 30}, R::VideoFacts{NAN, 10, 30}, R::VideoFacts{10, 10, -1}})
        EXPECT_THROW(R::reversalSpaceNeeded(1, facts), ClipDerivationError);
    EXPECT_EQ(R::framesPerBatch(1920 * 1080 * 4), 12);
    EXPECT_EQ(R::framesPerBatch(3840 * 2160 * 4), 3);
    EXPECT_EQ(R::framesPerBatch(640 * 480 * 4), 60);
    EXPECT_EQ(R::framesPerBatch(7680 * 4320 * 4), 1);
}

TEST(ReverseFrameIndex, RecordsTileTheSpanAndReadBackByRange) {
    testsupport::TempDir dir;
    const fs::path url = dir.path() / "frames.index";
    auto feed = [](std::vector<MediaTime> times) {
        return [times, i = std::size_t(0)]() mutable -> std::optional<MediaTime> {
            if (i == times.size()) return std::nullopt;
            return times[i++];
        };
    };
    // A frame before zero, one without a time and one at the end are skipped.
    const auto index = R::buildFrameIndex(
        url, feed({MediaTime(-1, 30), MediaTime(0, 30), MediaTime::invalid(), MediaTime(1, 30), MediaTime(2, 30),
                   MediaTime(3, 30)}),
        MediaTime(3, 30), {}, {});
    ASSERT_EQ(index.count, 3);
    EXPECT_EQ(fs::file_size(url), 96u);
    const auto all = R::readFrameIndexRange(index, 0, 3);
    EXPECT_EQ(all[2].time, MediaTime(2, 30));
    EXPECT_EQ(all[2].duration, MediaTime(1, 30));
    EXPECT_EQ(R::readFrameIndexRange(index, 1, 3).front().time, MediaTime(1, 30));
    EXPECT_TRUE(R::readFrameIndexRange(index, 2, 2).empty());
    try {
        R::readFrameIndexRange(index, 1, 4);
        ADD_FAILURE();
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "The reverse frame index ended unexpectedly.");
    }
    EXPECT_THROW(R::buildFrameIndex(url, feed({MediaTime(1, 30), MediaTime(1, 30)}), MediaTime(3, 30), {}, {}),
                 ClipDerivationError);
    EXPECT_THROW(R::buildFrameIndex(url, feed({MediaTime(5, 30)}), MediaTime(3, 30), {}, {}), ClipDerivationError);

    const auto pairs = R::reversedFramePairs(std::vector<char>{'a', 'b', 'c'}, all);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first, 'c');
    EXPECT_EQ(pairs[0].second, all[2]);
    EXPECT_EQ(pairs[2].first, 'a');
}

}  // namespace
}  // namespace klavora::editor
