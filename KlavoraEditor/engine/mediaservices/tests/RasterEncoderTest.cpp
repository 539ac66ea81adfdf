#include "KlavoraEditor/engine/mediaservices/ImageFiles.h"
#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

fs::path picture(const testsupport::TempDir& dir, const std::string& name, int width, int height) {
    const fs::path path = dir / name;
    // The test source makes even sizes only: the scale gives odd ones their exact size.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=" + size, "-vf",
                             "scale=" + std::to_string(width) + ":" + std::to_string(height), "-frames:v", "1", path.string()});
    return path;
}

// Grows a PNG to exactly `size` bytes with a trailing ancillary chunk's worth of padding after IEND,
// which readers ignore.
void padTo(const fs::path& file, std::uintmax_t size) {
    const auto have = fs::file_size(file);
    ASSERT_LE(have, size);
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(size - have, '\0');
}

TEST(RasterEncoder, SmallPicturesOfKnownTypesPassThroughOthersBecomeJpeg) {
    testsupport::TempDir dir;
    const fs::path fits = picture(dir, "fits.png", 1568, 1000);
    padTo(fits, 3'500'000);
    const auto kept = RasterEncoder::encode(fits);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mime, "image/png");
    EXPECT_EQ(kept->data.size(), 3'500'000u);

    const fs::path wide = picture(dir, "wide.png", 1569, 1000);
    const auto reencoded = RasterEncoder::encode(wide);
    ASSERT_TRUE(reencoded);
    EXPECT_EQ(reencoded->mime, "image/jpeg");
    const fs::path out = dir / "out.jpg";
    std::ofstream(out, std::ios::binary) << reencoded->data;
    auto props = ImageFiles::properties(out);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, 1568);
    EXPECT_EQ(props->pixelHeight, 999);

    const fs::path heavy = picture(dir, "heavy.png", 100, 100);
    padTo(heavy, 3'500'001);
    EXPECT_EQ(RasterEncoder::encode(heavy)->mime, "image/jpeg");

    const fs::path tiff = picture(dir, "small.tiff", 64, 64);
    EXPECT_EQ(RasterEncoder::encode(tiff)->mime, "image/jpeg");
    const fs::path webp = picture(dir, "small.webp", 64, 64);
    EXPECT_EQ(RasterEncoder::encode(webp)->mime, "image/webp");
    EXPECT_EQ(RasterEncoder::mimeType(picture(dir, "p.gif", 16, 16)), "image/gif");

    EXPECT_FALSE(RasterEncoder::encode(dir / "missing.png"));
    std::ofstream(dir / "text.png") << "plain text";
    EXPECT_FALSE(RasterEncoder::encode(dir / "text.png"));
}

TEST(RasterEncoder, ALargeBusyPictureIsDownscaledUnderTheBudget) {
    testsupport::TempDir dir;
    // Noise compresses badly: the file is far over the byte budget and the pixel limit.
    const fs::path noisy = dir / "noisy.png";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                             "nullsrc=s=2400x2400,geq=lum='random(1)*255':cb='random(1)*255':cr='random(1)*255'",
                             "-frames:v", "1", noisy.string()});
    ASSERT_GT(fs::file_size(noisy), 3'500'000u);
    const auto output = RasterEncoder::encode(noisy);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->mime, "image/jpeg");
    EXPECT_LE(output->data.size(), 3'500'000u);
    const fs::path out = dir / "out.jpg";
    std::ofstream(out, std::ios::binary) << output->data;
    auto props = ImageFiles::properties(out);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, RasterEncoder::maxInlinePixels);
}

TEST(RasterEncoder, TheMemoFollowsTheFileAndEmptiesWhenFull) {
    testsupport::TempDir dir;
    auto& memo = RasterEncoder::EncodedImageMemo::shared();
    memo.clear();
    const fs::path file = picture(dir, "a.png", 32, 32);
    padTo(file, fs::file_size(file) + 16);  // bytes after the picture that can change unnoticed
    const auto first = RasterEncoder::encode(file);
    ASSERT_TRUE(first);
    EXPECT_EQ(memo.size(), 1u);
    // Rewritten in place with the same size and modification date: the memo still answers.
    const auto stamp = RasterEncoder::ContentStamp::read(file);
    std::string bytes = first->data;
    bytes[bytes.size() - 1] ^= 0x55;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const auto since = stamp->mtime.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(whole.count()),
                                 static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(RasterEncoder::encode(file)->data, first->data);
    // Touched: a new stamp misses the memo and reads the file's own bytes.
    times[1].tv_sec += 5;
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    EXPECT_EQ(RasterEncoder::encode(file)->data, bytes);

    for (int i = 0; memo.size() < RasterEncoder::EncodedImageMemo::capacity; ++i) {
        RasterEncoder::ContentStamp filler{"/nowhere/" + std::to_string(i), i, {}};
        memo.store(filler, {"x", "image/png"});
    }
    memo.store(RasterEncoder::ContentStamp{"/nowhere/last", 1, {}}, {"y", "image/png"});
    EXPECT_EQ(memo.size(), 1u);
}

}  // namespace
}  // namespace klavora::editor
