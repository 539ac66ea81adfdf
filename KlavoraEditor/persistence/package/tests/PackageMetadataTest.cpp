#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace klavora::editor;
using packagetest::readFile;
using packagetest::writeFile;
namespace fs = std::filesystem;

namespace {
const std::string kDigest(64, 'a');
}

TEST(PackageMetadata, SizeLimitsAndCopyNames) {
    struct Limit {
        std::string name;
        std::optional<std::int64_t> limit;
    };
    for (const auto& c : std::vector<Limit>{{"document.json", 268'435'456},
                                            {"project.json", 268'435'456},
                                            {"thumbnail.jpg", 67'108'864},
                                            {"shot-takes.json", 4'194'304},
                                            {"notes.txt", std::nullopt}})
        EXPECT_EQ(ProjectPackageStore::packageFileSizeLimit(c.name), c.limit) << c.name;

    EXPECT_EQ(ProjectPackageStore::unreadableCopyName("library.json", kDigest), "library-unreadable-" + kDigest + ".json");
    EXPECT_EQ(ProjectPackageStore::unreadableCopyName("media", kDigest), "media-unreadable-" + kDigest + ".json");

    struct Parse {
        std::string name;
        bool accepted;
    };
    for (const auto& c : std::vector<Parse>{{"library-unreadable-" + kDigest + ".json", true},
                                            {"shot-takes-unreadable-" + kDigest + ".json", true},
                                            {"library-unreadable-" + std::string(63, 'a') + ".json", false},
                                            {"library-unreadable-" + std::string(65, 'a') + ".json", false},
                                            {"library-unreadable-" + std::string(63, 'a') + "A.json", false},
                                            {"library-unreadable-" + kDigest + ".jsn", false},
                                            {"poster-unreadable-" + kDigest + ".json", false}}) {
        auto digest = ProjectPackageStore::unreadableCopyDigest(c.name);
        EXPECT_EQ(digest.has_value(), c.accepted) << c.name;
        if (digest) {
            EXPECT_EQ(*digest, kDigest);
        }
    }
}

TEST(PackageMetadata, MemberReadsFallBackOnlyWhileTheCurrentNameIsMissing) {
    testsupport::TempDir dir;
    const auto& document = ProjectPackageMember::document();
    writeFile(dir / "project.json", "old");
    auto read = ProjectPackageStore::readMetadataMember(document.name, document.retiredNames, dir.path());
    EXPECT_EQ(read.kind, MetadataMemberRead::Kind::found);
    EXPECT_EQ(read.name, "project.json");
    EXPECT_EQ(ProjectPackageStore::readRequiredMetadata(document.name, document.retiredNames, dir.path()),
              std::make_pair(std::string("project.json"), std::string("old")));

    // A current name that exists but cannot be read never falls back to the retired one.
    fs::create_symlink(dir / "project.json", dir / "document.json");
    read = ProjectPackageStore::readMetadataMember(document.name, document.retiredNames, dir.path());
    EXPECT_EQ(read.kind, MetadataMemberRead::Kind::unreadable);
    EXPECT_EQ(read.name, "document.json");
    packagetest::LogCapture log;
    try {
        ProjectPackageStore::readRequiredMetadata(document.name, document.retiredNames, dir.path());
        ADD_FAILURE() << "an unreadable document was accepted";
    } catch (const PackageError& error) {
        EXPECT_EQ(error.code(), PackageErrorCode::fileReadCorruptFile);
    }
    EXPECT_TRUE(log.contains("read: the package has no document.json"));
    EXPECT_EQ(ProjectPackageStore::readMetadataMember("generation-log.json", {}, dir.path()).kind,
              MetadataMemberRead::Kind::absent);
}

TEST(PackageMetadata, OptionalReadsAtTheSizeLimit) {
    struct Case {
        std::size_t size;
        OptionalMetadataRead::Kind expected;
        std::string logged;
    };
    for (const auto& c : std::vector<Case>{
             {4'194'304, OptionalMetadataRead::Kind::loaded, ""},
             {4'194'305, OptionalMetadataRead::Kind::unreadable, "exceeds the metadata size limit; treating as unreadable"}}) {
        testsupport::TempDir dir;
        writeFile(dir / "shot-takes.json", std::string(c.size, ' '));
        packagetest::LogCapture log;
        auto read = ProjectPackageStore::readOptionalMetadata("shot-takes.json", {}, dir.path());
        EXPECT_EQ(read.kind, c.expected) << c.size;
        EXPECT_EQ(read.bytes.size(), c.expected == OptionalMetadataRead::Kind::loaded ? c.size : 0u);
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.size;
        }
    }
    testsupport::TempDir dir;
    fs::create_directory(dir / "library.json");
    packagetest::LogCapture log;
    EXPECT_EQ(ProjectPackageStore::readOptionalMetadata("library.json", {"media.json"}, dir.path()).kind,
              OptionalMetadataRead::Kind::unreadable);
    EXPECT_TRUE(log.contains("read: library.json is present but unreadable; keeping it and carrying on"));
}

TEST(PackageMetadata, PublishingCopiesNeverOverwritesAndVerifies) {
    testsupport::TempDir dir;
    const std::string bytes = "{broken";
    const std::string digest = Sha256::hex(bytes);
    const auto target = dir / ProjectPackageStore::unreadableCopyName("library.json", digest);
    const auto size = static_cast<std::int64_t>(bytes.size());

    // A digest that does not match the bytes leaves nothing behind.
    EXPECT_FALSE(ProjectPackageStore::publishUnreadableCopy("library.json", digest, size, dir.path(), "{other!"));
    EXPECT_FALSE(fs::exists(target));

    EXPECT_TRUE(ProjectPackageStore::publishUnreadableCopy("library.json", digest, size, dir.path(), bytes));
    EXPECT_EQ(readFile(target), bytes);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto written = fs::last_write_time(target);
    EXPECT_TRUE(ProjectPackageStore::publishUnreadableCopy("library.json", digest, size, dir.path(), bytes));
    EXPECT_EQ(fs::last_write_time(target), written);

    writeFile(target, "{othr!!");
    EXPECT_FALSE(ProjectPackageStore::publishUnreadableCopy("library.json", digest, size, dir.path(), bytes));
    EXPECT_EQ(readFile(target), "{othr!!");
}

TEST(PackageMetadata, DigestsAndDescriptorCopiesRefuseAChangedSource) {
    testsupport::TempDir dir;
    const std::string bytes(2'000'000, 'x');
    writeFile(dir / "source", bytes);
    auto opened = PackageFiles::openRegularFile(dir / "source");
    ASSERT_EQ(opened.kind, RegularFileOpen::Kind::opened);
    const std::string digest = Sha256::hex(bytes);
    EXPECT_EQ(ProjectPackageStore::digestOfOpenedFile(opened.file), digest);
    const auto size = static_cast<std::int64_t>(bytes.size());
    EXPECT_TRUE(ProjectPackageStore::publishUnreadableCopyFromDescriptor("generation-log.json", digest, size, dir.path(),
                                                                         opened.file.descriptor(), opened.file.status()));
    EXPECT_EQ(readFile(dir / ProjectPackageStore::unreadableCopyName("generation-log.json", digest)), bytes);

    std::ofstream(dir / "source", std::ios::binary | std::ios::app) << "y";
    EXPECT_EQ(ProjectPackageStore::digestOfOpenedFile(opened.file), std::nullopt);
    EXPECT_FALSE(ProjectPackageStore::publishUnreadableCopyFromDescriptor("library.json", digest, size, dir.path(),
                                                                          opened.file.descriptor(), opened.file.status()));
    EXPECT_FALSE(fs::exists(dir / ProjectPackageStore::unreadableCopyName("library.json", digest)));
}

TEST(PackageMetadata, ListingCopiesIsBoundedInCountAndSize) {
    testsupport::TempDir tmp;
    const auto dir = tmp.path() / "package";
    fs::create_directories(dir);
    auto digestOf = [](int i) { return Sha256::hex(std::to_string(i)); };
    auto list = [&] {
        auto opened = PackageFiles::openDirectory(dir);
        return ProjectPackageStore::listUnreadableCopies(opened.descriptor());
    };
    auto tooLarge = [&] {
        try {
            list();
        } catch (const PackageError& e) {
            return e.code() == PackageErrorCode::fileReadTooLarge;
        }
        return false;
    };
    for (int i = 0; i < 64; ++i) writeFile(dir / ProjectPackageStore::unreadableCopyName("library.json", digestOf(i)), "x");
    writeFile(dir / "notes.json", "not a copy");
    EXPECT_EQ(list().size(), 64u);
    writeFile(dir / ProjectPackageStore::unreadableCopyName("media.json", digestOf(64)), "x");
    EXPECT_TRUE(tooLarge());  // a 65th copy

    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto big = dir / ProjectPackageStore::unreadableCopyName("library.json", digestOf(1));
    writeFile(big, "");
    fs::resize_file(big, 268'435'457);  // sparse: no disk use
    EXPECT_TRUE(tooLarge());
    fs::resize_file(big, 268'435'456);
    const auto second = dir / ProjectPackageStore::unreadableCopyName("media.json", digestOf(2));
    writeFile(second, "");
    fs::resize_file(second, 268'435'456);
    EXPECT_EQ(list().size(), 2u);  // exactly twice the limit together
    writeFile(dir / ProjectPackageStore::unreadableCopyName("shot-takes.json", digestOf(3)), "x");
    EXPECT_TRUE(tooLarge());
}
