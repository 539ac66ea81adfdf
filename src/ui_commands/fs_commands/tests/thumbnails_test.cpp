#include "src/ui_commands/fs_commands/thumbnails.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/tests/helpers.h"
#include "testsupport/env_guard.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::fs_commands {
namespace {

namespace fs = std::filesystem;
using test_support::error_of;

std::string probe_size(const std::string& png) {
    platform::process::SpawnOptions o;
    o.argv = {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name,width,height",
              "-of", "csv=p=0", png};
    o.stdout_mode = platform::process::Stdio::Pipe;
    return platform::process::run(o).out;
}

}  // namespace

TEST(Thumbnails, StillsOfMoviesAndImagesAreCachedPerVersion) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "data").string());
    auto movie = (tmp / "clip.mp4").string();
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10:duration=3", "-pix_fmt", "yuv420p", movie});
    auto image = (tmp / "pic.png").string();
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=4000x100", "-frames:v", "1", image});

    auto still = fs_quicklook_thumbnail_blocking({movie, 100, false});
    EXPECT_EQ(fs::path(still.path).filename(), "clip.mp4.png");
    EXPECT_EQ(probe_size(still.path), "png,320,180\n");  // 100 asks for less than the smallest size
    auto again = fs_quicklook_thumbnail_blocking({movie, 100, false});
    EXPECT_EQ(again.path, still.path);
    EXPECT_NE(fs_quicklook_thumbnail_blocking({movie, std::nullopt, false}).path, still.path);
    EXPECT_EQ(probe_size(fs_quicklook_thumbnail_blocking({image, 5000, false}).path), "png,2400,60\n");

    std::ofstream(tmp / "notes.txt") << "text";
    EXPECT_NE(error_of([&] { fs_quicklook_thumbnail_blocking({(tmp / "notes.txt").string(), std::nullopt, false}); })
                  .find("no preview of this file is available on this system"),
              std::string::npos);
    EXPECT_EQ(error_of([&] { fs_quicklook_thumbnail_blocking({tmp.path().string(), std::nullopt, false}); }),
              "not a regular file: " + tmp.path().string());
    EXPECT_EQ(thumbnail_pixel_size(std::nullopt), 1400u);
}

TEST(Thumbnails, CachePruningKeepsTheNewestFolders) {
    testsupport::TempDir tmp;
    for (int i = 0; i < 300; ++i) {
        auto dir = tmp / std::to_string(i);
        fs::create_directories(dir);
        fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::hours(300 - i));
    }
    fs::create_directories(tmp / "keep");
    fs::last_write_time(tmp / "keep", fs::file_time_type::clock::now() - std::chrono::hours(1000));
    prune_thumbnail_cache(tmp.path(), tmp / "keep");
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) left += e.is_directory() ? 1 : 0;
    EXPECT_EQ(left, 256u);
    EXPECT_TRUE(fs::exists(tmp / "keep"));
    EXPECT_TRUE(fs::exists(tmp / "299"));
    EXPECT_FALSE(fs::exists(tmp / "44"));
}

TEST(Thumbnails, ModelsShowTheirPreviewOrSayItIsNotAvailable) {
    testsupport::TempDir tmp;
    std::ofstream(tmp / "chair.obj") << "v 0 0 0\n";
    EXPECT_NE(error_of([&] { fs_model_thumbnail_blocking({(tmp / "chair.obj").string(), std::nullopt, false}); })
                  .find("not available on this system"),
              std::string::npos);
    std::ofstream(tmp / "Preview.PNG") << "JPEG pretending";
    EXPECT_NE(error_of([&] { fs_model_thumbnail_blocking({(tmp / "chair.obj").string(), std::nullopt, false}); }), "");
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=red:size=8x8", "-frames:v", "1", (tmp / "Preview.PNG").string()});
    auto r = fs_model_thumbnail_blocking({(tmp / "chair.obj").string(), std::nullopt, false});
    EXPECT_EQ(r.source_kind, "siblingPreview");
    EXPECT_EQ(r.path, (tmp / "Preview.PNG").string());
}

}  // namespace klavora::fs_commands
