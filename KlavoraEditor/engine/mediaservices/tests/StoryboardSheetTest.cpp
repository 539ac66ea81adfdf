#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"
#include "KlavoraEditor/engine/mediaservices/MediaVisualProbe.h"
#include "KlavoraEditor/engine/mediaservices/StoryboardSheet.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using platform::media::VideoFrame;

MediaReadBackend ffmpegBackend() {
    MediaReadBackend backend;
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend.frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
    return backend;
}

VideoFrame solid(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    VideoFrame frame{width, height, width * 4, {}, std::nullopt, nullptr};
    for (int i = 0; i < width * height; ++i) frame.pixels.insert(frame.pixels.end(), {blue, green, red, 255});
    return frame;
}

TEST(StoryboardSheet, LabelsAndSampleTimes) {
    EXPECT_EQ(StoryboardSheet::timeLabel(75), "1:15");
    EXPECT_EQ(StoryboardSheet::timeLabel(59.5), "1:00");
    EXPECT_EQ(StoryboardSheet::timeLabel(3599.4), "59:59");
    EXPECT_EQ(StoryboardSheet::timeLabel(3600), "1:00:00");
    EXPECT_EQ(StoryboardSheet::timeLabel(3725), "1:02:05");

    const auto tenMinutes = StoryboardSheet::sampleTimes(0, 600);
    ASSERT_EQ(tenMinutes.size(), 120u);
    EXPECT_DOUBLE_EQ(tenMinutes[0], 2.5);
    EXPECT_DOUBLE_EQ(tenMinutes[1], 7.5);
    EXPECT_EQ(StoryboardSheet::sampleTimes(10, 14.5).size(), 4u);  // one a second
    EXPECT_TRUE(StoryboardSheet::sampleTimes(0, 0.3).empty());
}

TEST(StoryboardSheet, SevenFramesMakeTwoRowsOfTiles) {
    std::vector<StoryboardSheet::Frame> frames;
    for (int i = 0; i < 7; ++i) frames.push_back({i * 10.0, solid(320, 180, 0, static_cast<std::uint8_t>(200), 0)});
    auto sheet = StoryboardSheet::compose(frames);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width, 960);
    EXPECT_EQ(sheet->height, 180);
    auto pixel = [&](int x, int y) { return &sheet->pixels[static_cast<std::size_t>(y * sheet->stride + x * 4)]; };
    EXPECT_GT(pixel(100, 60)[1], 150);   // a tile's picture
    EXPECT_LT(pixel(100 + 160, 150)[1], 20);  // the empty rest of the second row is black
    EXPECT_LT(pixel(2, 2)[1], 100);      // the darkened label strip
    EXPECT_FALSE(StoryboardSheet::compose({}));
}

TEST(StoryboardSheet, AStillVideoGivesOneTileAndAudioAloneIsRefused) {
    testsupport::TempDir dir;
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=320x180:r=10:d=6", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", (dir / "still.mp4").string()});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", (dir / "tone.wav").string()});
    const auto sheet = StoryboardSheet::render(dir / "still.mp4", 0, 6, ffmpegBackend());
    EXPECT_EQ(sheet.times, std::vector<double>{0.5});
    std::ofstream(dir / "sheet.jpg", std::ios::binary) << sheet.jpeg;
    EXPECT_EQ(ImageFiles::properties(dir / "sheet.jpg")->pixelWidth, 160);

    try {
        StoryboardSheet::render(dir / "tone.wav", 0, 2, ffmpegBackend());
        FAIL() << "a sound file made a sheet";
    } catch (const StoryboardSheet::RenderFault& fault) {
        EXPECT_STREQ(fault.what(), "The source has no video track to sample");
    }
    EXPECT_THROW(StoryboardSheet::render(dir / "still.mp4", 0, 0.3, ffmpegBackend()), StoryboardSheet::RenderFault);

    // The media view's probe says the same in its own words.
    try {
        MediaVisualProbe::run(dir / "tone.wav", "Tone", true, 6, 0, 2, ffmpegBackend());
        FAIL();
    } catch (const ToolRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "The storyboard overview failed: The source has no video track to sample");
    }
    try {
        MediaVisualProbe::run(dir / "tone.wav", "Tone", false, 6, 0, 2, ffmpegBackend());
        FAIL();
    } catch (const ToolRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "Tone has no video track to sample.");
    }
}

TEST(MediaVisualProbe, FramesAreSampledAcrossTheWindowAtTheirRequestedTimes) {
    EXPECT_EQ(MediaVisualProbe::frameTimes(1, 0, 10), std::vector<double>{5});
    EXPECT_EQ(MediaVisualProbe::frameTimes(4, 2, 6), (std::vector<double>{2.5, 3.5, 4.5, 5.5}));
    testsupport::TempDir dir;
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=4", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", (dir / "clip.mp4").string()});
    auto result = MediaVisualProbe::run(dir / "clip.mp4", "Clip", false, 3, 1, 4, ffmpegBackend());
    auto& frames = std::get<std::vector<MediaVisualProbe::SampledFrame>>(result);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[0].timestamp, 1.5);
    EXPECT_DOUBLE_EQ(frames[2].timestamp, 3.5);
    std::ofstream(dir / "frame.jpg", std::ios::binary) << frames[0].jpeg;
    const auto props = ImageFiles::properties(dir / "frame.jpg");
    EXPECT_EQ(props->pixelWidth, 512);
    EXPECT_EQ(props->pixelHeight, 288);
}

}  // namespace
}  // namespace klavora::editor
