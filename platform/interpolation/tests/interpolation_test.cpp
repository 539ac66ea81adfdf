#include "platform/interpolation/ffmpeg/ffmpeg_frame_interpolator.h"
#include "platform/interpolation/memory/memory_frame_interpolator.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace platform::interpolation {
namespace {

namespace fs = std::filesystem;

class InterpolationTest : public ::testing::Test {
protected:
    fs::path make(const std::string& name, const std::vector<std::string>& args) {
        const fs::path out = dir.path() / name;
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        process::SpawnOptions options;
        options.argv = argv;
        const auto result = process::run(options, std::chrono::seconds(60));
        EXPECT_TRUE(result.status.success()) << result.err;
        return out;
    }
    // Frames of the first video stream, counted by decoding.
    int64_t countFrames(const fs::path& file) {
        process::SpawnOptions options;
        options.argv = {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", file.string()};
        const auto result = process::run(options, std::chrono::seconds(60));
        EXPECT_TRUE(result.status.success()) << result.err;
        lastRate = result.out.substr(0, result.out.find(','));
        return std::stoll(result.out.substr(result.out.find(',') + 1));
    }
    testsupport::TempDir dir;
    std::string lastRate;
    std::atomic<bool> notCancelled{false};
};

TEST_F(InterpolationTest, SmoothsAStretchToTheNewRate) {
    const fs::path source = make("source.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=3",
                                                "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    FfmpegFrameInterpolator interpolator;
    ASSERT_TRUE(interpolator.isSupported());
    std::vector<double> reports;
    const auto result = interpolator.makeSmoothCopy({source, 15, 30, 30, 60}, dir.path() / "out" / "deep",
                                                    [&](double p) { reports.push_back(p); }, 1, 2, notCancelled);
    EXPECT_EQ(result.url, dir.path() / "out" / "deep" / "smoothed.mov");
    EXPECT_EQ(result.frames, 60);
    EXPECT_EQ(countFrames(result.url), result.frames);
    EXPECT_EQ(lastRate, "60/1");
    ASSERT_FALSE(reports.empty());
    EXPECT_GE(reports.front(), 0.5);
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "deep" / ".smoothed.mov.partial"));
}

TEST_F(InterpolationTest, RefusalsAndCancellationLeaveNoCopy) {
    const fs::path sound = make("sound.wav", {"-f", "lavfi", "-i", "sine=duration=1"});
    const fs::path picture = make("picture.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2",
                                                  "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    FfmpegFrameInterpolator interpolator;
    const fs::path out = dir.path() / "refused";
    struct Case {
        SmoothRequest request;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{picture, 0, 10, 25, 0}, "Smoothing supports frame rates from 1 to 120 fps, at least the clip's own rate."},
        {{picture, 0, 10, 25, 121}, "Smoothing supports frame rates from 1 to 120 fps, at least the clip's own rate."},
        {{picture, 0, 0, 25, 50}, "The stretch to smooth has no frames."},
        {{picture, 0, 90'000, 25, 100}, "This stretch is too long to smooth. Shorten the clip and try again."},
        {{sound, 0, 10, 25, 50}, "The source has no video to smooth."},
    };
    for (const Case& c : cases) {
        try {
            interpolator.makeSmoothCopy(c.request, out, {}, 0, 1, notCancelled);
            ADD_FAILURE() << c.message;
        } catch (const InterpolationError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_THROW(interpolator.makeSmoothCopy({dir.path() / "missing.mp4", 0, 10, 25, 50}, out, {}, 0, 1, notCancelled),
                 InterpolationError);
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(interpolator.makeSmoothCopy({picture, 0, 25, 25, 50}, out, {}, 0, 1, cancelled), InterpolationCancelled);
    EXPECT_FALSE(fs::exists(out / "smoothed.mov"));
    EXPECT_FALSE(fs::exists(out / ".smoothed.mov.partial"));
}

TEST_F(InterpolationTest, MemoryStandInRecordsRequests) {
    MemoryFrameInterpolator memory;
    const auto result = memory.makeSmoothCopy({"/nowhere.mov", 3, 10, 30, 60}, dir.path() / "m", {}, 0, 1, notCancelled);
    EXPECT_EQ(result.frames, 20);
    ASSERT_EQ(memory.requests.size(), 1u);
    EXPECT_TRUE(fs::exists(result.url));
}

} // namespace
} // namespace platform::interpolation
