#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace klavora::editor;
using packagetest::readFile;
using packagetest::writeFile;
namespace fs = std::filesystem;

namespace {

std::optional<PackageErrorCode> errorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const PackageError& error) {
        return error.code();
    }
    return std::nullopt;
}

OpenedRegularFile openFile(const fs::path& path) {
    auto opened = PackageFiles::openRegularFile(path);
    EXPECT_EQ(opened.kind, RegularFileOpen::Kind::opened) << path;
    return std::move(opened.file);
}

}  // namespace

TEST(PackageStoreOperations, OpenEntryAtTellsKindsApartWithoutFollowingLinks) {
    testsupport::TempDir dir;
    writeFile(dir / "file", "abc");
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto root = PackageFiles::openDirectory(dir.path());

    auto file = ProjectPackageStore::openEntryAt("file", root);
    EXPECT_EQ(file.kind, OpenedEntry::Kind::regularFile);
    EXPECT_EQ(file.file.status().st_size, 3);
    EXPECT_EQ(ProjectPackageStore::openEntryAt("folder", root).kind, OpenedEntry::Kind::directory);

    struct Case {
        std::string name;
        PackageErrorCode expected;
    };
    for (const auto& c : std::vector<Case>{{"link", PackageErrorCode::fileReadCorruptFile},
                                           {"fifo", PackageErrorCode::fileReadCorruptFile},
                                           {"..", PackageErrorCode::fileReadCorruptFile},
                                           {"a/b", PackageErrorCode::fileReadCorruptFile},
                                           {"missing", PackageErrorCode::posix}}) {
        EXPECT_EQ(errorOf([&] { ProjectPackageStore::openEntryAt(c.name, root); }), c.expected) << c.name;
    }
}

TEST(PackageStoreOperations, CreateDirectoryAtIsPrivateAndNeverReusesAnEntry) {
    testsupport::TempDir dir;
    auto root = PackageFiles::openDirectory(dir.path());
    auto created = ProjectPackageStore::createDirectoryAt("child", root);
    EXPECT_TRUE(S_ISDIR(created.status().st_mode));
    EXPECT_EQ(created.status().st_mode & 0777, 0700u);

    EXPECT_EQ(errorOf([&] { ProjectPackageStore::createDirectoryAt("child", root); }), PackageErrorCode::posix);
    EXPECT_EQ(errorOf([&] { ProjectPackageStore::createDirectoryAt("", root); }),
              PackageErrorCode::fileWriteInvalidFileName);
}

TEST(PackageStoreOperations, SwapIntoPlaceExchangesOrMoves) {
    testsupport::TempDir dir;
    fs::create_directory(dir / "new");
    writeFile(dir / "new" / "marker", "new");
    fs::create_directory(dir / "old");
    writeFile(dir / "old" / "marker", "old");

    EXPECT_TRUE(ProjectPackageStore::swapIntoPlace(dir / "new", dir / "old"));
    EXPECT_EQ(readFile(dir / "old" / "marker"), "new");
    EXPECT_EQ(readFile(dir / "new" / "marker"), "old");

    EXPECT_FALSE(ProjectPackageStore::swapIntoPlace(dir / "new", dir / "moved"));
    EXPECT_EQ(readFile(dir / "moved" / "marker"), "old");
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(errorOf([&] { ProjectPackageStore::swapIntoPlace(dir / "gone", dir / "elsewhere"); }),
              PackageErrorCode::posix);
}

TEST(PackageStoreOperations, CopiesRefuseASourceThatGrew) {
    testsupport::TempDir dir;
    writeFile(dir / "source", std::string(3000, 's'));
    auto source = openFile(dir / "source");
    auto root = PackageFiles::openDirectory(dir.path());

    int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    EXPECT_TRUE(ProjectPackageStore::copyVerifiedContents(source.descriptor(), source.status(), out));
    ::close(out);
    EXPECT_EQ(readFile(dir / "out"), std::string(3000, 's'));

    ProjectPackageStore::copyRegularFileInto(source, "copy", root);
    EXPECT_EQ(readFile(dir / "copy"), std::string(3000, 's'));

    std::ofstream(dir / "source", std::ios::binary | std::ios::app) << "more";
    int again = ::open((dir / "again").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(again, 0);
    EXPECT_FALSE(ProjectPackageStore::copyVerifiedContents(source.descriptor(), source.status(), again));
    ::close(again);
    EXPECT_EQ(errorOf([&] { ProjectPackageStore::copyRegularFileInto(source, "partial", root); }),
              PackageErrorCode::fileWriteUnknown);
    EXPECT_FALSE(fs::exists(dir / "partial"));
}

TEST(PackageStoreOperations, WritesAndIdentityChecks) {
    testsupport::TempDir dir;
    writeFile(dir / "target", "old");
    ProjectPackageStore::writeFileAtomically("new bytes", "target", dir.path(), true);
    EXPECT_EQ(readFile(dir / "target"), "new bytes");
    EXPECT_EQ(packagetest::entries(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(errorOf([&] { ProjectPackageStore::writeFileAtomically("x", ".", dir.path(), false); }),
              PackageErrorCode::fileWriteInvalidFileName);

    auto target = openFile(dir / "target");
    EXPECT_TRUE(ProjectPackageStore::pathStillNamesDescriptor(dir / "target", target.descriptor()));
    fs::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(ProjectPackageStore::pathStillNamesDescriptor(dir / "link", target.descriptor()));
    ProjectPackageStore::writeFileAtomically("replaced", "target", dir.path(), false);
    EXPECT_FALSE(ProjectPackageStore::pathStillNamesDescriptor(dir / "target", target.descriptor()));

    int fd = ::open((dir / "bytes").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(ProjectPackageStore::writeAllBytes("", fd));
    EXPECT_TRUE(ProjectPackageStore::writeAllBytes("abc", fd));
    ::close(fd);
    EXPECT_EQ(readFile(dir / "bytes"), "abc");
    EXPECT_FALSE(ProjectPackageStore::writeAllBytes("abc", fd));
}

TEST(PackageStoreOperations, EnsurePackageDirectory) {
    testsupport::TempDir dir;
    ProjectPackageStore::ensurePackageDirectory(dir / "a" / "b.klproject");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b.klproject"));
    ProjectPackageStore::ensurePackageDirectory(dir / "a" / "b.klproject");
    writeFile(dir / "file.klproject", "x");
    EXPECT_EQ(errorOf([&] { ProjectPackageStore::ensurePackageDirectory(dir / "file.klproject"); }),
              PackageErrorCode::fileWriteUnknown);
}
