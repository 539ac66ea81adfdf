// A title drawn by the running compositor at 1080p over a clip: the frame differs from the same frame
// without the title only where the title stands, and text recognition reads the title back.

#include "KlavoraEditor/engine/render/tests/RenderTestMedia.h"
#include "KlavoraEditor/engine/titles/TitleLayerRasterizer.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

namespace klavora::editor {
namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

void writePpm(const platform::media::VideoFrame& frame, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << frame.width << " " << frame.height << "\n255\n";
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = frame.pixels.data() + static_cast<std::size_t>(y) * frame.stride;
        for (int x = 0; x < frame.width; ++x) {
            const char rgb[3] = {char(row[x * 4 + 2]), char(row[x * 4 + 1]), char(row[x * 4])};
            out.write(rgb, 3);
        }
    }
}

TEST(TitleOverClip, TitleShowsAt1080pAndReadsBack) {
    testsupport::TempDir dir;
    const std::string movie = (dir / "back.mp4").string();
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=0x203048:size=1920x1080:rate=30:duration=1", "-c:v",
                             "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", movie});
    Timeline timeline;
    timeline.id = "t";
    timeline.fps = 30;
    timeline.width = kW;
    timeline.height = kH;
    Clip title;
    title.id = "title";
    title.mediaRef = "title";
    title.mediaType = MediaKind::text;
    title.sourceClipType = MediaKind::text;
    title.durationFrames = 30;
    title.textContent = "KLAVORA TITLE";
    title.transform = Transform{0.5, 0.5, 0.9, 0.2, 0, false, false};
    Track titles = rendertest::videoTrack("titles", {title});
    titles.type = MediaKind::text;
    timeline.tracks = {titles, rendertest::videoTrack("v", {rendertest::videoClip("clip", "back", 0, 30)})};
    const ComposedTimeline composed = rendertest::compose(timeline, {{"back", movie}}, dir.path() / "derived");

    platform::media::ffmpeg::FfmpegFrameSource source;
    auto workers = std::make_shared<render::TileWorkers>(4);
    render::FrameCompositor without(workers);
    render::FrameCompositor with(workers, titles::makeTitleRasterizer());
    const auto plain = rendertest::renderFrame(composed, 10, 30, source, without);
    const auto titled = rendertest::renderFrame(composed, 10, 30, source, with);
    ASSERT_TRUE(plain && titled);
    ASSERT_EQ(titled->width, kW);
    ASSERT_EQ(titled->height, kH);

    // Where the frames differ: inside the title's box (with room for its shadow), and plenty of it.
    int inside = 0, outside = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto* a = plain->pixels.data() + static_cast<std::size_t>(y) * plain->stride + x * 4;
            const auto* b = titled->pixels.data() + static_cast<std::size_t>(y) * titled->stride + x * 4;
            const bool differs = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
            if (!differs) continue;
            const bool inBox = x >= 0.05 * kW - 20 && x <= 0.95 * kW + 20 && y >= 0.4 * kH - 20 && y <= 0.6 * kH + 20;
            (inBox ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 20000);
    EXPECT_EQ(outside, 0);

    const auto image = dir.path() / "frame.ppm";
    writePpm(*titled, image);
    platform::process::SpawnOptions ocr;
    ocr.argv = {"tesseract", image.string(), "stdout", "--psm", "6"};
    // One thread: on a loaded machine tesseract's thread pool spins far longer than the work takes.
    ocr.env_set = {{"OMP_THREAD_LIMIT", "1"}};
    const auto result = platform::process::run(ocr, std::chrono::seconds(120));
    ASSERT_TRUE(result.status.success()) << result.err;
    std::string text = result.out;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_NE(text.find("KLAVORA"), std::string::npos) << result.out;
    EXPECT_NE(text.find("TITLE"), std::string::npos) << result.out;
}

} // namespace
} // namespace klavora::editor
