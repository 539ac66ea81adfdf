#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/mediaservices/BackgroundRemovalHandoff.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using namespace BackgroundRemovalHandoff;

std::string refusal(const std::function<void()>& work) {
    try {
        work();
    } catch (const ClipDerivationError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(BackgroundRemovalHandoff, TheTokenPinsSessionClipAndFile) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "source.mov";
    std::ofstream(file) << "pictures";
    Source source{"epoch-1", "tl-1", {}, file.string(), readSourceStamp(file)};
    source.clip.id = "c1";
    const std::string token = source.token();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(source.token(), token);
    for (const auto& change : std::vector<std::function<void(Source&)>>{
             [](Source& s) { s.epoch = "epoch-2"; },
             [](Source& s) { s.timelineId = "tl-2"; },
             [](Source& s) { s.clip.volume = 0.5; },
             [](Source& s) { s.path += "x"; },
             [](Source& s) { *s.stamp.modifiedNanos += 1; }}) {
        Source changed = source;
        change(changed);
        EXPECT_NE(changed.token(), token);
    }
    EXPECT_EQ(refusal([&] { readSourceStamp(dir.path() / "gone.mov"); }),
              "Relink the original media before removing its background.");
    EXPECT_EQ(refusal([&] { readSourceStamp(dir.path()); }), "Relink the original media before removing its background.");
}

TEST(BackgroundRemovalHandoff, CutoutsAreProbedForSizeLengthAndTransparency) {
    testsupport::TempDir dir;
    const auto path = [&](const std::string& name) { return (dir.path() / name).string(); };
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:s=64x32", "-frames:v", "1", "-pix_fmt", "rgba", path("alpha.png")});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x32", "-frames:v", "1", "-pix_fmt", "rgb24", path("opaque.png")});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=64x32", "-frames:v", "1", path("photo.jpg")});
    fs::copy_file(path("photo.jpg"), path("photo.png"));
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red@0.5:s=96x48:d=1", "-c:v", "qtrle", "-pix_fmt", "argb",
                             path("cutout.MOV")});
    fs::copy_file(path("cutout.MOV"), path("cutout.mp4"));

    MediaReadBackend backend;
    backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    const Picture still = probeCutout(path("alpha.png"), MediaKind::image, backend);
    EXPECT_EQ(still.width, 64);
    EXPECT_EQ(still.height, 32);
    EXPECT_TRUE(still.hasAlpha);
    EXPECT_FALSE(still.duration);
    EXPECT_FALSE(probePNG(path("opaque.png")).hasAlpha);
    EXPECT_EQ(refusal([&] { probePNG(path("photo.png")); }),
              "Import the transparent PNG returned by image background removal.");

    const Picture movie = probeCutout(path("cutout.MOV"), MediaKind::video, backend);
    EXPECT_EQ(movie.width, 96);
    EXPECT_EQ(movie.height, 48);
    EXPECT_NEAR(movie.duration.value_or(0), 1.0, 0.05);
    EXPECT_TRUE(movie.hasAlpha);
    const std::string movieRefusal =
        "Convert the transparent WebM to an alpha-capable MOV, then import it. Renaming the extension or converting to "
        "H.264 loses transparency.";
    EXPECT_EQ(refusal([&] { probeCutout(path("cutout.mp4"), MediaKind::video, backend); }), movieRefusal);
    EXPECT_EQ(refusal([&] { probeCutout(path("alpha.png"), MediaKind::audio, backend); }), movieRefusal);
}

}  // namespace
}  // namespace klavora::editor
