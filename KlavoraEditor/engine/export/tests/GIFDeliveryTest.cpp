#include "KlavoraEditor/engine/export/AnimatedGIFWriter.h"
#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "platform/fs/fs.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace klavora::editor {
namespace {

using namespace exporttest;

std::vector<std::uint8_t> bgra(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height * 4));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            auto* p = &pixels[static_cast<std::size_t>((y * width + x) * 4)];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
            p[3] = 255;
        }
    return pixels;
}

// The frames of a GIF decoded by ffmpeg as RGB rows.
std::string decodedRGB(const fs::path& gif) {
    const fs::path raw = gif.parent_path() / (gif.stem().string() + ".rgb");
    testsupport::run_ffmpeg({"-i", gif.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    return platform::fs::read_file(raw);
}

std::string rgbOf(const std::vector<std::uint8_t>& pixels) {
    std::string out;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        out.push_back(static_cast<char>(pixels[i + 2]));
        out.push_back(static_cast<char>(pixels[i + 1]));
        out.push_back(static_cast<char>(pixels[i]));
    }
    return out;
}

TEST(AnimatedGIFWriter, EncodesWhatDecodersReadBack) {
    testsupport::TempDir dir;
    // 255 colours of noise on a 200 by 120 picture: far more than 4,096 codes in one frame.
    std::mt19937 random(7);
    std::vector<std::uint32_t> palette;
    for (int i = 0; i < 255; ++i) palette.push_back(random() & 0xFFFFFF);
    const auto first = bgra(200, 120, [&](int, int) { return palette[random() % 255]; });
    auto second = first;
    for (int i = 0; i < 4; ++i) second[static_cast<std::size_t>((60 * 200 + 100) * 4 + i % 3)] ^= 0x80;  // one pixel changes
    AnimatedGIFWriter writer(dir / "noise.gif", 200, 120);
    writer.addFrame(first.data(), 800, 0);
    writer.addFrame(first.data(), 800, 0.04);  // no change: no frame
    writer.addFrame(second.data(), 800, 0.1);
    writer.finish(0.2);
    EXPECT_EQ(writer.frameCount(), 2);
    const std::string decoded = decodedRGB(dir / "noise.gif");
    ASSERT_GE(decoded.size(), std::size_t(200 * 120 * 3 * 2));
    EXPECT_EQ(decoded.substr(0, 200 * 120 * 3), rgbOf(first));
    EXPECT_EQ(decoded.substr(decoded.size() - 200 * 120 * 3), rgbOf(second));

    // The changed pixel alone is encoded, as a 1 by 1 image at its place with a transparent colour.
    const std::string bytes = platform::fs::read_file(dir / "noise.gif");
    const std::string descriptor = {'\x2C', '\x64', '\x00', '\x3C', '\x00', '\x01', '\x00', '\x01', '\x00'};
    const auto at = bytes.find(descriptor);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(bytes[at - 5]), 0x05);  // packed byte of the graphic control extension
    // Delays: the first frame lasts until the third one's time, the last one to the end.
    EXPECT_EQ(static_cast<unsigned char>(bytes[at - 4]), 10);
}

TEST(AnimatedGIFWriter, RefusesBadSizesAndAnEmptyAnimation) {
    testsupport::TempDir dir;
    EXPECT_THROW(AnimatedGIFWriter(dir / "a.gif", 0, 10), AnimatedGIFError);
    try {
        AnimatedGIFWriter(dir / "a.gif", 70000, 10);
    } catch (const AnimatedGIFError& error) {
        EXPECT_STREQ(error.what(), "A GIF is 1 to 65,535 pixels on each side, not 70000 by 10.");
    }
    AnimatedGIFWriter empty(dir / "empty.gif", 1, 1);
    try {
        empty.finish(1);
        FAIL();
    } catch (const AnimatedGIFError& error) {
        EXPECT_STREQ(error.what(), "The GIF has no frames.");
    }
    EXPECT_TRUE(fs::exists(dir / "empty.gif"));
    AnimatedGIFWriter tiny(dir / "tiny.gif", 1, 1);
    const std::vector<std::uint8_t> pixel = {10, 20, 30, 255};
    EXPECT_THROW(tiny.addFrame(pixel.data(), 3, 0), AnimatedGIFError);
    tiny.addFrame(pixel.data(), 4, 0);
    tiny.finish(0);
    EXPECT_EQ(decodedRGB(dir / "tiny.gif"), std::string({30, 20, 10}));
}

TEST(GIFQuantization, PalettesAndLookups) {
    // Few colours: exact, ascending.
    const auto exact = GIFMedianCut::palette({0x00FF00, 0x0000FF, 0x00FF00, 0xFF0000}, 255);
    EXPECT_TRUE(exact.second);
    EXPECT_EQ(exact.first, (std::vector<std::uint32_t>{0x0000FF, 0x00FF00, 0xFF0000}));
    // 256 distinct colours go through the cut; they fill 32 histogram slots, one colour each.
    std::vector<std::uint32_t> many;
    for (std::uint32_t i = 0; i < 256; ++i) many.push_back(i << 8 | (255 - i));
    const auto cut = GIFMedianCut::palette(many, 255);
    EXPECT_FALSE(cut.second);
    EXPECT_EQ(cut.first.size(), 32u);
    // One slot: one colour, the mean.
    EXPECT_EQ(GIFMedianCut::cut({0x010101, 0x030303}, 255), std::vector<std::uint32_t>{0x020202});
    // Ties go to the lower index.
    GIFColorLookup lookup;
    lookup.prepare({0x000000, 0x000000}, false);
    EXPECT_EQ(lookup.index(0x000000), 0);
    lookup.prepare({0x000010, 0x000030}, false);
    EXPECT_EQ(lookup.index(0x000020), 0);
    EXPECT_EQ(GIFPalette(std::vector<std::uint32_t>(300, 1), true).colors.size(), 255u);
}

TEST(GIFDelivery, ATimelineBecomesAGIFThatFfprobeAndPillowRead) {
    testsupport::TempDir dir;
    MainQueue main;
    auto queue = DeliveryQueue::create(main.poster());
    const fs::path movie = rendertest::makeMovie(dir.path(), "moving", "testsrc2", 1, 160, 120);
    GIFInputs in;
    in.request.timeline.id = "T";
    in.request.timeline.fps = 30;
    in.request.timeline.width = 160;
    in.request.timeline.height = 120;
    in.request.timeline.tracks.push_back(rendertest::videoTrack("V1", {rendertest::videoClip("c", "M", 0, 30)}));
    in.request.resolver.entries = {entry("M", movie, 1)};
    in.request.outputURL = dir / "Loop.gif";
    DeliveryQueue::Submission submission;
    submission.projectID = "P";
    submission.outputURL = in.request.outputURL;
    submission.work = DeliveryRuns::gif(std::move(in), ffmpegBackend(dir / "derived"));
    const auto receipt = queue->submit(std::move(submission));
    ASSERT_TRUE(main.pumpUntil([&] { return !isActive(queue->ledger.job(receipt.jobID)->status); }));
    const DeliveryJob& job = *queue->ledger.job(receipt.jobID);
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");

    platform::process::SpawnOptions count;
    count.argv = {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                  "stream=codec_name,width,height,nb_read_frames", "-of", "json", "--", (dir / "Loop.gif").string()};
    const auto counted = nlohmann::json::parse(platform::process::run(count, std::chrono::seconds(60)).out)["streams"][0];
    EXPECT_EQ(counted["codec_name"], "gif");
    EXPECT_EQ(counted["width"], 160);
    EXPECT_EQ(counted["height"], 120);
    EXPECT_EQ(counted["nb_read_frames"], "30");

    platform::process::SpawnOptions pillow;
    pillow.argv = {"/usr/bin/python3", "-c",
                   "import sys; from PIL import Image; im = Image.open(sys.argv[1]); print(im.size[0], im.size[1], im.n_frames)",
                   (dir / "Loop.gif").string()};
    const auto opened = platform::process::run(pillow, std::chrono::seconds(60));
    ASSERT_TRUE(opened.status.success()) << opened.err;
    EXPECT_EQ(opened.out, "160 120 30\n");
    EXPECT_TRUE(partialFiles(dir.path()).empty());
}

}  // namespace
}  // namespace klavora::editor
