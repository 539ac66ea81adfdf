#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/LoadedProjectPackage.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PendingCommitError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace klavora::editor;
using namespace packagetest;
namespace fs = std::filesystem;

namespace {

std::string projectBytes(const std::string& activeId = "T1") {
    auto project = sampleProject();
    project.activeTimelineId = activeId;
    return ProjectFormat::encode(project);
}

void sparseFile(const fs::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

void setModified(const fs::path& path, time_t seconds, long nanoseconds) {
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

PackageErrorCode readErrorCode(const fs::path& package, std::string* message = nullptr) {
    try {
        ProjectPackageStore::read(package);
    } catch (const PackageError& e) {
        if (message) *message = e.what();
        return e.code();
    }
    return PackageErrorCode::posix;
}

}  // namespace

TEST(PackageRead, ReadsASavedPackage) {
    testsupport::TempDir dir;
    PackageSnapshot snapshot;
    snapshot.timeline = projectBytes();
    snapshot.manifest = R"({"items":[]})";
    ProjectPackageStore::save(snapshot, dir.path());
    LogCapture log;
    auto loaded = ProjectPackageStore::read(dir.path());
    EXPECT_EQ(loaded.projectFile, ProjectFormat::decode(snapshot.timeline));
    EXPECT_EQ(loaded.manifest->dump(), R"({"items":[]})");
    EXPECT_FALSE(loaded.manifestUnreadable);
    EXPECT_FALSE(loaded.generationLog);
    EXPECT_FALSE(loaded.generationLogUnreadable);
    EXPECT_FALSE(loaded.shotCatalogUnreadable);
    EXPECT_TRUE(log.lines.empty());
}

TEST(PackageRead, DocumentFailures) {
    testsupport::TempDir dir;
    LogCapture log;
    EXPECT_EQ(readErrorCode(dir.path()), PackageErrorCode::fileReadCorruptFile);
    EXPECT_TRUE(log.contains("4 read: the package has no document.json"));

    packagetest::writeFile(dir / "project.json", EarlierEditorNotice::encoded());
    std::string message;
    EXPECT_EQ(readErrorCode(dir.path(), &message), PackageErrorCode::fileReadCorruptFile);
    EXPECT_EQ(message, "This project's timeline is missing from its package, so it cannot be opened. Only the note "
                       "left for earlier versions of Klavora Editor is there.");

    fs::remove(dir / "project.json");
    sparseFile(dir / "document.json", 268'435'457);
    EXPECT_EQ(readErrorCode(dir.path()), PackageErrorCode::fileReadCorruptFile);
    EXPECT_TRUE(log.contains("read: document.json exceeds the metadata size limit; refusing to decode"));

    packagetest::writeFile(dir / "document.json", R"({"klavoraFormat":9,"timelines":[]})");
    EXPECT_THROW(ProjectPackageStore::read(dir.path()), std::runtime_error);
    EXPECT_TRUE(log.contains("read: could not decode the timeline: project was written in format 9"));

    packagetest::writeFile(dir / "real.json", projectBytes());
    fs::remove(dir / "document.json");
    fs::create_symlink(dir / "real.json", dir / "document.json");
    EXPECT_EQ(readErrorCode(dir.path()), PackageErrorCode::fileReadCorruptFile);
}

TEST(PackageRead, EarlierLayoutsAndNewerRetiredFiles) {
    testsupport::TempDir dir;
    packagetest::writeFile(dir / "project.json", projectBytes("T2"));
    EXPECT_EQ(ProjectPackageStore::read(dir.path()).projectFile.activeTimelineId, "T2");

    packagetest::writeFile(dir / "document.json", projectBytes("T1"));
    setModified(dir / "document.json", 1'700'000'000, 5);
    setModified(dir / "project.json", 1'700'000'000, 5);
    LogCapture log;
    EXPECT_EQ(ProjectPackageStore::read(dir.path()).projectFile.activeTimelineId, "T1");
    EXPECT_TRUE(log.lines.empty());
    setModified(dir / "project.json", 1'700'000'000, 6);
    EXPECT_EQ(ProjectPackageStore::read(dir.path()).projectFile.activeTimelineId, "T2");
    EXPECT_TRUE(log.contains("3 read: an earlier build saved project.json after document.json; the newer timeline wins"));

    // A newer notice is passed over.
    packagetest::writeFile(dir / "project.json", EarlierEditorNotice::encoded());
    setModified(dir / "project.json", 1'800'000'000, 0);
    EXPECT_EQ(ProjectPackageStore::read(dir.path()).projectFile.activeTimelineId, "T1");

    // After a save the earlier package has document.json and the notice.
    fs::remove(dir / "document.json");
    packagetest::writeFile(dir / "project.json", projectBytes("T2"));
    PackageSnapshot snapshot;
    snapshot.timeline = ProjectFormat::encode(ProjectPackageStore::read(dir.path()).projectFile);
    ProjectPackageStore::save(snapshot, dir.path());
    EXPECT_EQ(packagetest::readFile(dir / "project.json"), EarlierEditorNotice::encoded());
    EXPECT_EQ(ProjectPackageStore::read(dir.path()).projectFile.activeTimelineId, "T2");
}

TEST(PackageRead, MetadataDamageNeverStopsTheOpen) {
    testsupport::TempDir dir;
    packagetest::writeFile(dir / "document.json", projectBytes());
    packagetest::writeFile(dir / "library.json", "{not json");
    packagetest::writeFile(dir / "elsewhere.json", "{}");
    fs::create_symlink(dir / "elsewhere.json", dir / "generation-log.json");
    sparseFile(dir / "shot-takes.json", 4'194'305);
    LogCapture log;
    auto loaded = ProjectPackageStore::read(dir.path());
    EXPECT_FALSE(loaded.manifest);
    EXPECT_TRUE(loaded.manifestUnreadable);
    EXPECT_TRUE(loaded.generationLogUnreadable);
    EXPECT_TRUE(loaded.shotCatalogUnreadable);
    EXPECT_TRUE(log.contains("4 read: could not decode the manifest bytes=9; opening with an empty manifest"));
    EXPECT_TRUE(log.contains("4 read: generation-log.json is present but unreadable; keeping it and carrying on"));
    EXPECT_TRUE(log.contains("4 read: shot-takes.json exceeds the metadata size limit; treating as unreadable"));
    EXPECT_EQ(packagetest::readFile(dir / "library.json"), "{not json");
}

TEST(PackageRead, MissingShotTakesFromFormatFiveOn) {
    testsupport::TempDir dir;
    auto project = sampleProject();
    project.klavoraFormat = 4;
    packagetest::writeFile(dir / "document.json", ProjectFormat::encode(project));
    EXPECT_FALSE(ProjectPackageStore::read(dir.path()).shotCatalogUnreadable);
    project.klavoraFormat = 5;
    packagetest::writeFile(dir / "document.json", ProjectFormat::encode(project));
    EXPECT_TRUE(ProjectPackageStore::read(dir.path()).shotCatalogUnreadable);
}

TEST(PackageRead, UnreplayableJournalReadsNothing) {
    testsupport::TempDir dir;
    packagetest::writeFile(dir / "document.json", projectBytes());
    packagetest::writeFile(dir / ".commit", "replace:document.json\n");
    EXPECT_THROW(ProjectPackageStore::read(dir.path()), PendingCommitError);
}
