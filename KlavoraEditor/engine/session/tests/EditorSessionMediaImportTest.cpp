// Importing into the library: the intake scanner's plan (order, budget, depth, links, hidden and
// unsupported entries) and the import queue applying plans as one undo step with one notice.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> fileNames(const MediaIntakePlan& plan) {
    std::vector<std::string> names;
    for (const auto& file : plan.files) names.push_back(file.name);
    return names;
}

TEST(AssetIntakeScanner, FoldersAreWalkedInNaturalOrderWithoutFollowingLinksOrHiddenEntries) {
    testsupport::TempDir dir;
    const fs::path drop = dir.path() / "Shoot";
    for (const char* name : {"clip 10.mov", "clip 2.mov", "Clip 1.MOV", "notes.txt", ".hidden.mov", "b/inner.wav"})
        touch(drop / name);
    fs::create_directories(drop / "empty");
    touch(dir.path() / "elsewhere" / "far.mov");
    fs::create_directory_symlink(dir.path() / "elsewhere", drop / "link-folder");
    fs::create_symlink(dir.path() / "elsewhere" / "far.mov", drop / "link.mov");
    fs::create_directory_symlink(drop, drop / "b" / "loop");
    touch(dir.path() / "top.txt");
    touch(dir.path() / "subs.SRT");

    const auto plan = AssetIntakeScanner::scan({{drop, std::string("F")}, {dir.path() / "top.txt", std::nullopt},
                                                {drop / "b", std::nullopt}, {dir.path() / "subs.SRT", std::nullopt}});
    // "b" sorts before the clips, and a folder's contents come before its next sibling.
    EXPECT_EQ(fileNames(plan), (std::vector<std::string>{"inner", "Clip 1", "clip 2", "clip 10"}));
    EXPECT_EQ(plan.files[0].type, MediaKind::audio);
    EXPECT_EQ(plan.files[1].type, MediaKind::video);
    ASSERT_EQ(plan.folders.size(), 3u);  // Shoot, b, empty: "b" is entered once although dropped again
    EXPECT_EQ(plan.folders[0].name, "Shoot");
    EXPECT_EQ(plan.folders[0].destination, MediaIntakePlan::Destination(MediaIntakePlan::LibraryFolder{std::string("F")}));
    EXPECT_EQ(plan.folders[1].destination, MediaIntakePlan::Destination(MediaIntakePlan::ScannedFolder{0}));
    EXPECT_EQ(plan.files[0].destination, MediaIntakePlan::Destination(MediaIntakePlan::ScannedFolder{1}));
    EXPECT_EQ(plan.files[1].destination, MediaIntakePlan::Destination(MediaIntakePlan::ScannedFolder{0}));
    EXPECT_EQ(plan.rejectedUnsupportedNames, (std::vector<std::string>{"top.txt", "subs.SRT"}));
    EXPECT_EQ(plan.skippedLinks, 3);
    EXPECT_FALSE(plan.truncated);
}

TEST(AssetIntakeScanner, TheBudgetTheDepthLimitAndUnreadableFoldersStopTheWalk) {
    testsupport::TempDir dir;
    const fs::path wide = dir.path() / "wide";
    fs::create_directories(wide);
    for (int i = 0; i < 50'005; ++i) std::ofstream(wide / ("f" + std::to_string(i) + ".png"));
    auto plan = AssetIntakeScanner::scan({{wide, std::nullopt}});
    EXPECT_TRUE(plan.truncated);
    EXPECT_EQ(plan.files.size(), 49'999u);  // the dropped folder itself costs one entry

    fs::path deep = dir.path() / "deep";
    fs::path level = deep;
    for (int i = 0; i < 33; ++i) level /= "d" + std::to_string(i);
    touch(level / "bottom.mov");
    touch(deep / "top.mov");
    plan = AssetIntakeScanner::scan({{deep, std::nullopt}});
    EXPECT_TRUE(plan.truncated);
    EXPECT_EQ(fileNames(plan), std::vector<std::string>{"top"});
    EXPECT_EQ(plan.folders.size(), 32u);

    if (::geteuid() != 0) {  // root reads any folder
        const fs::path locked = dir.path() / "locked";
        touch(locked / "a.mov");
        fs::permissions(locked, fs::perms::none);
        plan = AssetIntakeScanner::scan({{locked, std::nullopt}});
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_TRUE(plan.truncated);
        EXPECT_TRUE(plan.folders.empty());
    }
}

class MediaImport : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "Cut.klproject";
        fs::create_directories(project);
        session->setProjectURL(project);
        fs::create_directories(dir.path() / "drop");
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=1", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", (dir.path() / "drop" / "a.mp4").string()});
    }
    EditorSession& s() { return *session; }

    EditorSession::LibraryImportSummary import(const std::vector<fs::path>& urls,
                                               std::optional<int64_t> expected = std::nullopt) {
        auto task = s().importIntoLibrary(urls, std::nullopt, expected);
        EXPECT_TRUE(clock.pumpUntil([&] { return task->isDone(); }));
        return task->value();
    }

    testsupport::TempDir dir;
    fs::path project;
};

TEST_F(MediaImport, AFolderAndAnImageBecomeOneUndoableImportWithItsNotice) {
    const fs::path drop = dir.path() / "drop";
    fs::create_directories(drop / "sub");
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1",
                             (drop / "sub" / "still.png").string()});
    std::ofstream(drop / "sub" / "fake.mov") << "not a movie";
    std::ofstream(dir.path() / "notes.txt") << "x";
    const auto before = s().librarySelectionSnapshot();

    const auto summary = import({drop, dir.path() / "notes.txt"});
    EXPECT_FALSE(summary.projectChanged);
    EXPECT_EQ(summary.assetCount, 3);
    EXPECT_EQ(summary.folderCount, 2);
    ASSERT_EQ(summary.finalizedImports.size(), 3u);
    EXPECT_EQ(undo->undoActionName(), "Import Media");
    ASSERT_TRUE(s().mediaPanelToast);
    EXPECT_EQ(s().mediaPanelToast->message, "Unsupported media format: \"notes.txt\". Convert the file before importing it.");
    EXPECT_FALSE(s().mediaImportScanning());

    const auto folders = s().libraryFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[1].parentFolderId, folders[0].id);
    for (const auto& [id, task] : summary.finalizedImports) ASSERT_TRUE(clock.pumpUntil([&] { return task->isDone(); }));
    clock.advance(1);
    std::map<std::string, bool> readable;
    for (const auto& [id, task] : summary.finalizedImports) readable[s().mediaAssetsById().at(id)->name] = task->value();
    EXPECT_EQ(readable, (std::map<std::string, bool>{{"a", true}, {"fake", false}, {"still", true}}));
    const auto& still = *s().libraryAssets()[2];
    EXPECT_EQ(still.name, "still");
    EXPECT_EQ(still.folderId, folders[1].id);
    EXPECT_EQ(still.sourceWidth, 64);
    EXPECT_EQ(still.durationSeconds, 4);
    const auto& fake = *s().libraryAssets()[1];
    EXPECT_EQ(fake.generationStatus, LibraryAsset::GenerationStage::failed);
    EXPECT_TRUE(s().unprocessableMediaRefs().count(fake.id));
    EXPECT_EQ(manifestEntries(s().mediaManifest).size(), 3u);

    undo->undo();
    EXPECT_TRUE(s().libraryAssets().empty());
    EXPECT_EQ(s().mediaManifest, before.mediaManifest);
    undo->redo();
    EXPECT_EQ(s().libraryAssets().size(), 3u);
}

TEST_F(MediaImport, ImportsQueueInCallOrderAndAnAgentsStaleRevisionAppliesNothing) {
    const fs::path drop = dir.path() / "drop";
    auto first = s().importIntoLibrary({drop / "a.mp4"}, std::nullopt, std::nullopt);
    auto second = s().importIntoLibrary({drop / "a.mp4"}, std::nullopt, s().projectRevision);  // read before the first
    ASSERT_TRUE(clock.pumpUntil([&] { return first->isDone() && second->isDone(); }));
    EXPECT_EQ(first->value().assetCount, 1);
    EXPECT_TRUE(second->value().projectChanged);
    EXPECT_EQ(second->value().assetCount, 0);
    EXPECT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_FALSE(s().mediaImportTail);

    const auto again = import({drop / "a.mp4"}, s().projectRevision);
    EXPECT_EQ(again.assetCount, 1);  // the same file twice is two assets
    const auto nothing = import({});
    EXPECT_EQ(nothing.assetCount, 0);
    EXPECT_FALSE(nothing.projectChanged);
}

TEST_F(MediaImport, CaptionFilesAndOversizedFoldersGetTheirOwnNotice) {
    std::ofstream(dir.path() / "notes.txt") << "x";
    std::ofstream(dir.path() / "subs.SRT") << "x";
    auto summary = import({dir.path() / "notes.txt", dir.path() / "subs.SRT"});
    EXPECT_EQ(summary.assetCount, 0);
    EXPECT_EQ(s().mediaPanelToast->message,
              "\"subs.SRT\" is a caption file. Drop it on the Sequence, or use Import Captions File in Captions.");
    EXPECT_EQ(undo->undoActionName(), "");

    const fs::path folder = dir.path() / "linked";
    fs::create_directories(folder);
    fs::create_symlink(dir.path() / "drop" / "a.mp4", folder / "a.mp4");
    summary = import({folder});
    EXPECT_EQ(summary.assetCount, 0);
    EXPECT_EQ(summary.folderCount, 1);
    EXPECT_EQ(s().mediaPanelToast->message, "A linked item inside the folder was skipped. Import the file it points to directly.");

    EXPECT_EQ(s().importFile(dir.path() / "notes.txt", std::nullopt), nullptr);
    EXPECT_EQ(s().mediaPanelToast->message, "Unsupported media format: \"notes.txt\". Convert the file before importing it.");
}

TEST_F(MediaImport, ImportingIntoTheCurrentFolderAnswersTheReadableItems) {
    std::ofstream(dir.path() / "drop" / "broken.mp4") << "truncated";
    const std::string folder = s().createFolder("Selects", std::nullopt);
    s().mediaPanelCurrentFolderId.set(folder);
    auto task = s().importIntoCurrentFolder({dir.path() / "drop" / "a.mp4", dir.path() / "drop" / "broken.mp4"});
    ASSERT_TRUE(clock.pumpUntil([&] { return task->isDone(); }));
    ASSERT_EQ(task->value().size(), 1u);
    EXPECT_EQ(task->value()[0]->name, "a");
    EXPECT_EQ(task->value()[0]->folderId, folder);
    EXPECT_EQ(s().libraryAssets().size(), 2u);
}

} // namespace
} // namespace klavora::editor
