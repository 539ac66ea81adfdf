#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace klavora::editor;
using namespace documenttest;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {
json projectEntry(const std::string& id, const std::string& path) {
    return {{"id", id}, {"name", id + ".mov"}, {"source", {{"project", {{"relativePath", path}}}}}};
}
}  // namespace

TEST(DocumentLibrary, EntryPathsStayInsideThePackage) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "P.klproject/media");
    fs::create_directory_symlink(dir.path(), dir / "P.klproject/media/escape");
    auto package = std::optional(dir / "P.klproject");
    EXPECT_EQ(LibraryRestore::entryFileURL(projectEntry("a", "media/a.mov"), package), dir / "P.klproject/media/a.mov");
    for (const char* bad : {"../outside.mov", "/etc/passwd", "media/../../x", "media/escape/x.mov", ""})
        EXPECT_FALSE(LibraryRestore::entryFileURL(projectEntry("b", bad), package)) << bad;
    json external = {{"id", "e"}, {"source", {{"external", {{"absolutePath", "/data/clip.mov"}}}}}};
    EXPECT_EQ(LibraryRestore::entryFileURL(external, package), fs::path("/data/clip.mov"));
    EXPECT_FALSE(LibraryRestore::entryFileURL(projectEntry("c", "media/c.mov"), std::nullopt));
}

TEST(DocumentLibrary, OpenSweepRemovesOnlyAbandonedArtifacts) {
    testsupport::TempDir dir;
    auto media = dir / "media";
    for (const char* folder : {"imported-directory-7", "imported-directory-8"}) fs::create_directories(media / folder);
    packagetest::writeFile(media / ".clip.partial", "x");
    packagetest::writeFile(media / "clip.mov", "x");
    packagetest::writeFile(dir / "outside", "keep");
    fs::create_symlink(dir / "outside", media / "imported-directory-9");
    LibraryRestore::sweepAbandonedImportArtifacts(media, true, {});
    EXPECT_EQ(packagetest::entries(media),
              (std::vector<std::string>{"clip.mov", "imported-directory-7", "imported-directory-8", "imported-directory-9"}));
    LibraryRestore::sweepAbandonedImportArtifacts(media, false, {"media/imported-directory-7/a.mov"});
    EXPECT_EQ(packagetest::entries(media), (std::vector<std::string>{"clip.mov", "imported-directory-7"}));
    EXPECT_EQ(packagetest::readFile(dir / "outside"), "keep");
}

TEST(DocumentLibrary, RestoreCountsMissingMediaAndLogs) {
    PrivateHome home;
    auto package = home / "P.klproject";
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(packagetest::sampleProject());
    snapshot.manifest = json{{"version", 1},
                             {"entries", {projectEntry("here", "media/here.mov"), projectEntry("gone", "media/gone.mov"),
                                          projectEntry("evil", "../evil.mov")}}}
                            .dump();
    ProjectPackageStore::save(snapshot, package);
    fs::create_directories(package / "media");
    packagetest::writeFile(package / "media/here.mov", "x");
    packagetest::LogCapture log;
    ProjectDocument document;
    ASSERT_TRUE(document.readFromURL(package));
    document.setFileURL(package);
    document.materializeForEditing();
    EXPECT_EQ(document.sessionModel().mediaAssets.size(), 2u);
    ASSERT_TRUE(spinUntil([&] { return log.contains("restore succeeded"); }));
    EXPECT_TRUE(log.contains("3 restore: no URL resolved for entry id=evil name=evil.mov"));
    EXPECT_TRUE(log.contains("3 restore: no media file at id=gone name=gone.mov path=" + (package / "media/gone.mov").string()));
    EXPECT_TRUE(log.contains("2 restore succeeded restored=1 missing=2"));
    EXPECT_EQ(document.sessionModel().missingMediaRefs, (std::set<std::string>{"evil", "gone"}));
}

TEST(DocumentLibrary, PendingImportsMoveWithThePackage) {
    DocumentSession session;
    session.mediaAssets = {{"a", "/old/P.klproject/media/a.mov", "a", true},
                           {"b", "/elsewhere/b.mov", "b", true},
                           {"c", "/old/P.klproject/media/c.mov", "c", false}};
    session.rebasePendingImports("/old/P.klproject", "/new/Q.klproject");
    EXPECT_EQ(session.mediaAssets[0].url, fs::path("/new/Q.klproject/media/a.mov"));
    EXPECT_EQ(session.mediaAssets[1].url, fs::path("/elsewhere/b.mov"));  // kept, with a warning
    EXPECT_EQ(session.mediaAssets[2].url, fs::path("/old/P.klproject/media/c.mov"));  // not pending
}
