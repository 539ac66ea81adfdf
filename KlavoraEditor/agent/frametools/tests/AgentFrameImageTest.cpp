#include "KlavoraEditor/agent/frametools/AgentFrameImage.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

std::string refusalOf(const std::string& path, bool overwrite) {
    try {
        AgentFrameImage::resolveDestination(path, overwrite);
    } catch (const ToolRefusal& refusal) {
        return refusal.what();
    }
    return "";
}

TEST(AgentFrameImageTest, DestinationsOutsideTheRulesAreRefusedBeforeAnythingRenders) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "shots");
    std::ofstream(dir / "shots/taken.png") << "x";
    fs::create_symlink(dir / "nowhere.png", dir / "shots/dangling.png");
    const std::string exists = "A file already exists at that location. Choose another filename or allow replacement.";
    const struct {
        std::string path;
        bool overwrite;
        std::string refusal;
    } cases[] = {
        {"", false, "outputPath must be an absolute PNG path."},
        {"shots/frame.png", false, "outputPath must be an absolute PNG path."},
        {"~/frame.png", false, "outputPath must be an absolute PNG path."},
        {std::string("/tmp/a\0b.png", 12), false, "outputPath must be an absolute PNG path."},
        {(dir / "shots").string(), true, "frame_image.outputPath names a folder; add a file name."},
        {(dir / "shots").string() + "/", true, "frame_image.outputPath names a folder; add a file name."},
        {(dir / "missing/frame.png").string(), true, "frame_image: the folder in outputPath does not exist."},
        {(dir / "shots/taken.png/frame.png").string(), true, "frame_image: the folder in outputPath does not exist."},
        {(dir / "shots/taken.png").string(), false, exists},
        {(dir / "shots/dangling.png").string(), false, exists},
        {(dir / "shots/taken.png").string(), true, ""},
        {(dir / "shots/new.png").string(), false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(refusalOf(c.path, c.overwrite), c.refusal) << c.path;
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(AgentFrameImageTest, TheFileLandsInTheFolderALinkLeadsTo) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "link");
    const auto destination = AgentFrameImage::resolveDestination((dir / "link/../link/./frame.png").string(), false);
    EXPECT_EQ(destination, fs::canonical(dir / "real") / "frame.png");
}

}  // namespace
}  // namespace klavora::editor
