// Look-up tables inside a package are graded from local copies and saved under their package paths.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

Clip graded(const std::string& id, int64_t start, const std::string& path) {
    Clip clip = makeClip(id, start, 10);
    Effect lut = makeEffect("grade.lut", {{"mix", 1}});
    lut.params["path"].string = path;
    clip.effects = std::vector<Effect>{lut};
    return clip;
}

std::string lutPath(const Clip& clip) { return *clip.effects->front().params.at("path").string; }

TEST(PackagedLUTs, PackagedFilesAreGradedFromLocalCopiesAndSavedUnderTheirPackagePaths) {
    SessionFixture fixture;
    EditorSession& s = *fixture.session;
    testsupport::TempDir dir;
    const fs::path package = dir.path() / "Cut.klproject";
    fs::create_directories(package / "luts");
    std::ofstream(package / "luts" / "warm.cube") << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    std::ofstream(dir.path() / "outside.cube") << "LUT_3D_SIZE 2\n";
    const std::string absolute = (dir.path() / "outside.cube").string();
    Timeline timeline;
    timeline.id = "T";
    timeline.tracks = {makeTrack("v", {graded("a", 0, "luts/warm.cube"), graded("b", 10, "luts/warm.cube"),
                                       graded("c", 20, absolute), graded("d", 30, "luts/../outside.cube"),
                                       graded("e", 40, "luts/missing.cube")})};
    s.assignTimelines({timeline});
    s.assignActiveTimelineId("T");
    s.lutLibraryRootOverride = dir.path() / "support";

    s.localizePackagedLUTs();  // without a package: nothing
    EXPECT_EQ(lutPath(s.activeTimeline().tracks[0].clips[0]), "luts/warm.cube");
    s.setProjectURL(package);
    s.localizePackagedLUTs();
    const auto& clips = s.activeTimeline().tracks[0].clips;
    const std::string local = lutPath(clips[0]);
    EXPECT_EQ(fs::path(local).parent_path(), dir.path() / "support" / "KlavoraEditor" / "luts" / "default");
    EXPECT_TRUE(fs::exists(local));
    EXPECT_EQ(lutPath(clips[1]), local);  // one copy for both
    EXPECT_EQ(lutPath(clips[2]), absolute);
    EXPECT_EQ(lutPath(clips[3]), "luts/../outside.cube");
    EXPECT_EQ(lutPath(clips[4]), "luts/missing.cube");
    EXPECT_EQ(s.packagedLUTRelativeByLocalPath, (std::map<std::string, std::string>{{local, "luts/warm.cube"}}));

    const ProjectFormat saved = makeProjectFormat(s.sequenceBook(), s.packagedLUTRelativeByLocalPath);
    EXPECT_EQ(lutPath(saved.timelines[0].tracks[0].clips[0]), "luts/warm.cube");

    // A project without packaged tables is left alone.
    const int64_t revision = s.projectRevision;
    s.localizePackagedLUTs();
    EXPECT_EQ(s.projectRevision, revision);
}

} // namespace
} // namespace klavora::editor
