#include "KlavoraEditor/core/effects/LUTReader.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace klavora::editor {
namespace {

using LUTReader::parseCube;

std::string identity2(const std::string& header = "LUT_3D_SIZE 2\n") {
    std::string text = "TITLE \"id\"\n# comment\n" + header;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) text += std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b) + "\n";
    return text;
}

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(LUTReader, ParsesTheCubeForm) {
    const auto table = parseCube(identity2());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->dimension, 2);
    ASSERT_EQ(table->data.size(), 32u);
    for (std::size_t i = 3; i < 32; i += 4) EXPECT_EQ(table->data[i], 1);
    EXPECT_EQ(table->data[4], 1);  // the second sample: red 1
    EXPECT_TRUE(parseCube(identity2("lut_3d_size 2\n")));
    EXPECT_TRUE(parseCube(identity2("LUT_3D_SIZE 2\r\n")));
    EXPECT_FALSE(parseCube(identity2() + "LUT_1D_SIZE 4\n"));
    for (const char* size : {"LUT_3D_SIZE 129\n", "LUT_3D_SIZE 1\n", "LUT_3D_SIZE\n", "LUT_3D_SIZE two\n"})
        EXPECT_FALSE(parseCube(identity2(size))) << size;

    std::string seven = identity2();
    seven.erase(seven.rfind("1 1 1\n"));
    EXPECT_FALSE(parseCube(seven));
    EXPECT_FALSE(parseCube(identity2() + "0 x 0\n"));
    std::string four = identity2();
    four.replace(four.find("0 0 0\n"), 6, "0 0 0 9\n");
    EXPECT_EQ(parseCube(four)->data, parseCube(identity2())->data);
    std::string tabs = identity2();
    tabs.replace(tabs.find("0 0 0\n"), 6, "0\t0\t0\n");
    EXPECT_FALSE(parseCube(tabs));  // a tab does not separate numbers: too few samples
    EXPECT_FALSE(parseCube(identity2("LUT_3D_SIZE 2\nDOMAIN_MIN 0 0\n")));
    EXPECT_FALSE(parseCube(identity2("LUT_3D_SIZE 2\nKEYWORD 1 2\n")));
    EXPECT_TRUE(parseCube(identity2("LUT_3D_SIZE 2\nKEYWORD 1\n")));
}

TEST(LUTReader, DomainsAndOutOfRangeSamples) {
    const auto halved = parseCube(identity2("LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n"));
    EXPECT_EQ(halved->data[4], 0.5F);
    std::string odd = "LUT_3D_SIZE 2\nDOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 0.5 0.5 0.5\n";
    for (const char* sample : {"0.4 0 0", "0.50005 0 0", "0.6 0 0", "nan 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0"})
        odd += std::string(sample) + "\n";
    const auto flat = parseCube(odd);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->data[0], 0);
    EXPECT_NEAR(flat->data[4], 0.5, 1e-3);
    EXPECT_EQ(flat->data[8], 1);
    EXPECT_EQ(flat->data[12], 0);  // NaN reads as 0
    std::string negative = identity2();
    negative.replace(negative.find("0 0 0\n"), 6, "-3 7 0\n");
    EXPECT_EQ(parseCube(negative)->data[0], 0);
    EXPECT_EQ(parseCube(negative)->data[1], 1);
}

TEST(LUTReader, CacheFollowsTheFileAndTheSizeLimit) {
    testsupport::TempDir dir;
    const auto path = (dir / "a.cube").string();
    write(path, identity2());
    const auto first = LUTReader::table(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(LUTReader::table(path), first);  // parsed once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    write(path, identity2("LUT_3D_SIZE 2\nDOMAIN_MAX 2 2 2\n"));
    const auto second = LUTReader::table(path);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->data[4], 0.5F);
    EXPECT_FALSE(LUTReader::table((dir / "missing.cube").string()));
    write(dir / "bad.cube", "\xff\xfe not text");
    EXPECT_FALSE(LUTReader::table((dir / "bad.cube").string()));

    std::string logged;
    auto previous = EditorLog::setSink([&](EditorLog::Level, std::string_view category, std::string_view message) {
        if (category == "session") logged = std::string(message);
    });
    const auto big = dir / "big.cube";
    write(big, identity2());
    std::filesystem::resize_file(big, LUTReader::kMaximumFileBytes + 1);
    EXPECT_FALSE(LUTReader::table(big.string()));
    EditorLog::setSink(previous);
    EXPECT_EQ(logged, "LUT rejected: 134217729 bytes is over the 134217728-byte limit");
}

TEST(LUTReader, ImportIntoTheLibraryOncePerContent) {
    testsupport::TempDir dir;
    const auto source = dir / "look.cube";
    write(source, identity2());
    const auto copy = LUTReader::importToLibrary(source.string(), std::nullopt, dir / "support");
    EXPECT_EQ(copy.parent_path(), dir / "support" / "KlavoraEditor" / "luts" / "default");
    EXPECT_EQ(copy.filename().string().size(), 64u + 5);
    EXPECT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(LUTReader::importToLibrary(copy.string(), std::nullopt, dir / "support"), copy);
    EXPECT_EQ(LUTReader::importToLibrary(source.string(), "P1", dir / "support").parent_path().filename(), "P1");
    try {
        LUTReader::importToLibrary((dir / "none.cube").string(), std::nullopt, dir / "support");
        ADD_FAILURE();
    } catch (const LUTReadError& e) {
        EXPECT_EQ(e.kind(), LUTReadError::Kind::noFile);
        EXPECT_EQ(std::string(e.what()), "There is no file at path: " + (dir / "none.cube").string());
    }
    write(dir / "bad.cube", "LUT_3D_SIZE 2\n");
    try {
        LUTReader::importToLibrary((dir / "bad.cube").string(), std::nullopt, dir / "support");
        ADD_FAILURE();
    } catch (const LUTReadError& e) {
        EXPECT_EQ(std::string(e.what()), "bad.cube is not a valid .cube 3D LUT");
    }
    EXPECT_THROW(LUTReader::importToLibrary(source.string(), "../escape", dir / "support"), std::invalid_argument);
}

} // namespace
} // namespace klavora::editor
