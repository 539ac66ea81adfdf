#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace klavora::editor;
namespace fs = std::filesystem;

namespace {
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(PackageFiles, OpenRegularFileRefusesLinksAndFolders) {
    testsupport::TempDir dir;
    writeFile(dir / "real", "abc");
    fs::create_symlink(dir / "real", dir / "link");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(PackageFiles::openRegularFile(dir / "real").kind, RegularFileOpen::Kind::opened);
    auto link = PackageFiles::openRegularFile(dir / "link");
    EXPECT_EQ(link.kind, RegularFileOpen::Kind::failed);
    EXPECT_EQ(link.error, ELOOP);
    EXPECT_EQ(PackageFiles::openRegularFile(dir / "folder").error, EINVAL);
    EXPECT_EQ(PackageFiles::openRegularFile(dir / "none").kind, RegularFileOpen::Kind::missing);
    EXPECT_THROW(PackageFiles::openDirectory(dir / "real"), PackageError);
}

TEST(PackageFiles, BoundedReadLimits) {
    testsupport::TempDir dir;
    writeFile(dir / "empty", "");
    writeFile(dir / "one", "x");
    writeFile(dir / "ten", "0123456789");
    auto read = [&](const char* name, std::int64_t limit) {
        auto opened = PackageFiles::openRegularFile(dir / name);
        return PackageFiles::readBounded(opened.file, limit);
    };
    EXPECT_EQ(read("empty", 0).kind, BoundedRead::Kind::data);
    EXPECT_EQ(read("one", 0).kind, BoundedRead::Kind::tooLarge);
    EXPECT_EQ(read("ten", 10).bytes, "0123456789");
    EXPECT_EQ(read("ten", 9).kind, BoundedRead::Kind::tooLarge);
    EXPECT_EQ(read("ten", -1).kind, BoundedRead::Kind::unreadable);
}

TEST(PackageFiles, ReadSeesAFileThatChangedAfterOpening) {
    testsupport::TempDir dir;
    writeFile(dir / "grows", "0123456789");
    auto opened = PackageFiles::openRegularFile(dir / "grows");
    std::ofstream(dir / "grows", std::ios::app) << "more";
    EXPECT_EQ(PackageFiles::readBounded(opened.file, 100).kind, BoundedRead::Kind::unreadable);

    writeFile(dir / "shrinks", "0123456789");
    auto shrinking = PackageFiles::openRegularFile(dir / "shrinks");
    ASSERT_EQ(::truncate((dir / "shrinks").c_str(), 3), 0);
    EXPECT_EQ(PackageFiles::readBounded(shrinking.file, 100).kind, BoundedRead::Kind::unreadable);
}

TEST(PackageFiles, WriteMemberIsAtomicAndPrivate) {
    testsupport::TempDir dir;
    writeFile(dir / "document.json", "old");
    PackageFiles::writeMember("new", "document.json", dir.path());
    EXPECT_EQ(readFile(dir / "document.json"), "new");
    EXPECT_EQ(fs::status(dir / "document.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    for (const char* bad : {"", ".", "..", "a/b"}) {
        try {
            PackageFiles::writeMember("x", bad, dir.path());
            ADD_FAILURE() << bad;
        } catch (const PackageError& e) {
            EXPECT_EQ(e.code(), PackageErrorCode::fileWriteInvalidFileName);
        }
    }
    EXPECT_THROW(PackageFiles::writeMember("x", std::string("a\0b", 3), dir.path()), PackageError);
}

TEST(PackageFiles, VerifiedCopyChecksTheDigest) {
    testsupport::TempDir dir;
    writeFile(dir / "src", "payload");
    ::chmod((dir / "src").c_str(), 0640);
    auto opened = PackageFiles::openRegularFile(dir / "src");
    auto copy = PackageFiles::copyToTemporaryFile(opened.file, dir.path(), ".tmp-", Sha256::hex("payload"));
    EXPECT_EQ(readFile(copy), "payload");
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(copy);
    try {
        PackageFiles::copyToTemporaryFile(opened.file, dir.path(), ".tmp-", Sha256::hex("other"));
        ADD_FAILURE();
    } catch (const PackageError& e) {
        EXPECT_EQ(e.code(), PackageErrorCode::fileWriteUnknown);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PackageFiles, TreeRemovalHandlesLockedFoldersAndLinks) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "tree/a/b");
    writeFile(dir / "tree/a/b/f", "x");
    writeFile(dir / "outside", "keep");
    fs::create_symlink(dir / "outside", dir / "tree/link");
    fs::create_directory_symlink(dir.path(), dir / "tree/a/up");
    ::chmod((dir / "tree/a/b").c_str(), 0);
    ::chmod((dir / "tree/a").c_str(), 0500);
    EXPECT_TRUE(PackageFiles::removeDirectoryTree(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_EQ(readFile(dir / "outside"), "keep");
    EXPECT_TRUE(PackageFiles::removeDirectoryTree(dir / "missing"));
    // A link in the last place is removed itself; what it points at stays.
    fs::create_directory(dir / "target");
    writeFile(dir / "target/f", "keep");
    fs::create_directory_symlink(dir / "target", dir / "link");
    EXPECT_TRUE(PackageFiles::removeDirectoryTree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(readFile(dir / "target/f"), "keep");
}

TEST(PackageFiles, TreeCopyKeepsContentAndModes) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "src/sub");
    writeFile(dir / "src/sub/clip.mov", "movie");
    writeFile(dir / "src/a.cube", "lut");
    ::chmod((dir / "src/a.cube").c_str(), 0604);
    fs::create_directory(dir / "dst");
    auto source = PackageFiles::openDirectory(dir / "src");
    auto destination = PackageFiles::openDirectory(dir / "dst");
    PackageFiles::copyDirectoryTree(source, destination, source.status().st_dev);
    EXPECT_EQ(readFile(dir / "dst/sub/clip.mov"), "movie");
    EXPECT_EQ(fs::status(dir / "dst/a.cube").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);

    fs::create_symlink(dir / "src/a.cube", dir / "src/link");
    fs::remove_all(dir / "dst2");
    fs::create_directory(dir / "dst2");
    auto source2 = PackageFiles::openDirectory(dir / "src");
    auto destination2 = PackageFiles::openDirectory(dir / "dst2");
    try {
        PackageFiles::copyDirectoryTree(source2, destination2, source2.status().st_dev);
        ADD_FAILURE();
    } catch (const PackageError& e) {
        EXPECT_EQ(e.code(), PackageErrorCode::fileReadCorruptFile);
    }
    auto other = PackageFiles::openDirectory(dir / "src");
    EXPECT_THROW(PackageFiles::copyDirectoryTree(other, destination2, other.status().st_dev + 1), PackageError);
}

TEST(PackageLayout, MemberTableAndNames) {
    EXPECT_EQ(ProjectPackageMember::all().size(), 5u);
    EXPECT_EQ(ProjectPackageMember::sizeLimit("media.json"), 268'435'456);
    EXPECT_EQ(ProjectPackageMember::sizeLimit("thumbnail.jpg"), 67'108'864);
    EXPECT_EQ(ProjectPackageMember::sizeLimit("shot-takes.json"), 4'194'304);
    EXPECT_FALSE(ProjectPackageMember::sizeLimit("other.json"));
    EXPECT_EQ(ProjectPackageMember::lookup("project.json"), &ProjectPackageMember::document());
    EXPECT_TRUE(ProjectPackageMember::isRetiredName("thumbnail.jpg"));
    EXPECT_FALSE(ProjectPackageMember::isRetiredName("poster.jpg"));

    std::string digest(64, 'a');
    EXPECT_EQ(recoveryCopyName("library.json", digest), "library-unreadable-" + digest + ".json");
    EXPECT_EQ(recoveryCopyName("media.json", digest), "media-unreadable-" + digest + ".json");
    EXPECT_EQ(recoveryCopyDigest("library-unreadable-" + digest + ".json"), digest);
    EXPECT_EQ(recoveryCopyDigest("generation-log-unreadable-" + digest + ".json"), digest);
    EXPECT_FALSE(recoveryCopyDigest("library-unreadable-" + std::string(63, 'a') + "A.json"));
    EXPECT_FALSE(recoveryCopyDigest("library-unreadable-" + std::string(63, 'a') + ".json"));
    EXPECT_FALSE(recoveryCopyDigest("poster-unreadable-" + digest + ".json"));
    EXPECT_FALSE(recoveryCopyDigest("library-unreadable-" + digest + ".jpg"));
    EXPECT_FALSE(isSafeEntryName(".."));
    EXPECT_FALSE(isSafeEntryName("a/b"));
    EXPECT_TRUE(isSafeEntryName("..."));
}
