#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"
#include "KlavoraEditor/engine/mediaservices/DerivedMovieWriter.h"
#include "KlavoraEditor/engine/mediaservices/ImageTranscoder.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Error = ImageTranscoder::StillCarrierError;

nlohmann::json ffprobe(const fs::path& file, const std::string& entries) {
    platform::process::SpawnOptions options;
    options.argv = {"ffprobe", "-v", "error", "-show_entries", entries, "-of", "json", "--", file.string()};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.success()) << result.err;
    return nlohmann::json::parse(result.out);
}

std::vector<double> packetTimes(const fs::path& file) {
    std::vector<double> times;
    const auto probed = ffprobe(file, "packet=pts_time");  // the loop reads into it: keep it alive
    for (const auto& packet : probed["packets"]) times.push_back(std::stod(packet["pts_time"].get<std::string>()));
    return times;
}

std::vector<std::string> staging(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".staging", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
}

TEST(DerivedMovieWriter, FrameSizesAreEvenAndAtMost4096) {
    using Size = std::pair<double, double>;
    EXPECT_EQ(DerivedMovieWriter::frameSize(1920, 1080), (Size{1920, 1080}));
    EXPECT_EQ(DerivedMovieWriter::frameSize(5000, 3000), (Size{4096, 2456}));
    EXPECT_EQ(DerivedMovieWriter::frameSize(1001, 1), (Size{1000, 2}));
    EXPECT_EQ(DerivedMovieWriter::frameSize(0.5, std::nan("")), (Size{2, 2}));
    EXPECT_EQ(DerivedMovieWriter::frameSize(1921, 1081), (Size{1920, 1080}));
    EXPECT_EQ(DerivedMovieWriter::frameSize(8192, 4608), (Size{4096, 2304}));
}

TEST(ImageTranscoder, BlankCarriersAreNamedBySizeAndReused) {
    testsupport::TempDir dir;
    platform::media::ffmpeg::FfmpegMovieWriterFactory writers;
    const std::int64_t before = DerivedFileUse::bytesSinceSweep();
    const fs::path carrier = ImageTranscoder::blankCarrier(1921, 1081, dir.path(), writers);
    EXPECT_EQ(carrier, dir / "voidfill-1920x1080.mov");
    EXPECT_EQ(ImageTranscoder::blankCarrier(0, 0, dir.path(), writers).filename(), "voidfill-2x2.mov");
    EXPECT_TRUE(staging(dir.path()).empty());
    EXPECT_EQ(DerivedFileUse::bytesSinceSweep() - before,
              static_cast<std::int64_t>(fs::file_size(carrier) + fs::file_size(dir / "voidfill-2x2.mov")));

    const auto stream = ffprobe(carrier, "stream=codec_name,width,height,color_primaries,color_transfer,color_space")["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["width"], 1920);
    EXPECT_EQ(stream["height"], 1080);
    EXPECT_EQ(stream["color_primaries"], "bt709");
    EXPECT_EQ(stream["color_transfer"], "iec61966-2-1");
    EXPECT_EQ(stream["color_space"], "bt709");
    EXPECT_EQ(packetTimes(carrier), (std::vector<double>{0, 1799}));
    const auto format = ffprobe(carrier, "format=duration")["format"];
    EXPECT_NEAR(std::stod(format["duration"].get<std::string>()), 1800, 0.01);

    // A second request finds the file and writes nothing.
    const auto written = fs::last_write_time(carrier);
    const auto size = fs::file_size(carrier);
    EXPECT_EQ(ImageTranscoder::blankCarrier(1920, 1080, dir.path(), writers), carrier);
    EXPECT_EQ(fs::file_size(carrier), size);
    EXPECT_GE(fs::last_write_time(carrier), written);
}

TEST(ImageTranscoder, AlphaCarriersKeepTransparencyAndOpaqueOnesShowBlack) {
    testsupport::TempDir dir;
    // Left half opaque red, right half fully transparent.
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x16", "-vf",
                             "format=rgba,geq=r='255':g='0':b='0':a='if(lt(X,16),255,0)'", "-frames:v", "1",
                             (dir / "half.png").string()});
    ASSERT_TRUE(ImageTranscoder::hasAlpha(dir / "half.png"));
    EXPECT_EQ(ImageTranscoder::pixelSize(dir / "half.png"), (std::pair<std::int64_t, std::int64_t>{32, 16}));
    platform::media::ffmpeg::FfmpegMovieWriterFactory writers;
    const auto image = ImageTranscoder::loadImage(dir / "half.png", 32, 16);
    for (bool keepsAlpha : {true, false}) {
        ImageTranscoder::CarrierPlan plan{32, 16, keepsAlpha, 2.5, dir / (keepsAlpha ? "alpha.mov" : "opaque.mov")};
        ImageTranscoder::writeCarrier(ImageTranscoder::frameBuffer(image, plan), plan, writers);
        EXPECT_EQ(packetTimes(plan.destination), (std::vector<double>{0, 2}));
        const auto stream = ffprobe(plan.destination, "stream=codec_name,profile,color_primaries")["streams"][0];
        EXPECT_EQ(stream["codec_name"], keepsAlpha ? "prores" : "h264");
        if (keepsAlpha) {
            EXPECT_FALSE(stream.contains("color_primaries"));
        }

        platform::media::ffmpeg::FfmpegAssetLoader loader;
        platform::media::ffmpeg::FfmpegFrameSource frames;
        auto track = loader.load(plan.destination.string())->tracks(platform::media::MediaType::video).front();
        auto picture = frames.frame(*track, platform::media::MediaTime(1, 1));
        ASSERT_TRUE(picture);
        auto pixel = [&](int x, int y) { return &picture->pixels[static_cast<std::size_t>(y * picture->stride + x * 4)]; };
        EXPECT_GT(pixel(4, 8)[2], 200);  // red on the left
        if (keepsAlpha) {
            EXPECT_LT(pixel(28, 8)[3], 10);  // transparent on the right
        } else {
            EXPECT_LT(pixel(28, 8)[2], 20);  // black on the right
            EXPECT_GT(pixel(28, 8)[3], 245);
        }
    }
    EXPECT_TRUE(staging(dir.path()).empty());
}

TEST(ImageTranscoder, FailuresSayWhatWentWrong) {
    testsupport::TempDir dir;
    std::ofstream(dir / "broken.png") << "not an image at all";
    try {
        ImageTranscoder::loadImage(dir / "broken.png", 64, 64);
        FAIL() << "a broken image loaded";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), Error::Kind::unreadableImage);
        EXPECT_STREQ(error.what(), "the image would not load");
    }
    EXPECT_FALSE(ImageTranscoder::pixelSize(dir / "broken.png"));
    EXPECT_STREQ(Error::frameRejected(1799).what(), "the still frame at 1799.000s would not append");
}

TEST(DerivedMovieWriter, AMovieAlreadyPublishedStaysUntouched) {
    testsupport::TempDir dir;
    std::ofstream(dir / "movie.mov") << "published by another process";
    platform::media::ffmpeg::FfmpegMovieWriterFactory writers;
    DerivedMovieWriter writer(dir / "movie.mov", false, 16, 16, writers, {});
    EXPECT_EQ(DerivedFileUse::writingKeys().count(DerivedFileUse::key(writer.staging())), 1u);
    ImageTranscoder::CarrierPlan plan{16, 16, false, 2, dir / "movie.mov"};
    writer.append(ImageTranscoder::frameBuffer(std::nullopt, plan), 0, 0);
    writer.finish();
    writer.discard();
    std::ifstream in(dir / "movie.mov");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "published by another process");
    EXPECT_TRUE(staging(dir.path()).empty());
    EXPECT_TRUE(DerivedFileUse::writingKeys().empty());
}

}  // namespace
}  // namespace klavora::editor
