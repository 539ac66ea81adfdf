#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <iostream>
#include <thread>

using namespace klavora::editor;
namespace fs = std::filesystem;

namespace {

struct LeaseFixture {
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    fs::path package;
    LeaseFixture() {
        fs::create_directory(dir / "runtime");
        ::chmod((dir / "runtime").c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", (dir / "runtime").string());
        package = dir / "Film.klproject";
        fs::create_directory(package);
    }
};

}  // namespace

TEST(PackageLease, ExcludesWithinTheProcess) {
    LeaseFixture f;
    {
        auto lease = PackagePublicationLease::acquire(std::vector<fs::path>{f.package});
        EXPECT_FALSE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.package}));
        std::atomic<bool> acquired{false};
        std::thread waiter([&] {
            auto second = PackagePublicationLease::acquire(std::vector<fs::path>{f.package});
            acquired = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(acquired);
        lease = PackagePublicationLease::acquire(std::vector<fs::path>{f.dir / "Other.klproject"});  // drops the first
        waiter.join();
        EXPECT_TRUE(acquired);
    }
    EXPECT_EQ(PackagePublicationLease::registeredKeyCount(), 0u);
    EXPECT_TRUE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.package}));
}

// Run as a child process by packagetest::startLeaseHolder: holds the lease until its input ends.
TEST(PackageLease, HolderChild) {
    const char* package = std::getenv(packagetest::kLeasedPackage);
    if (!package) GTEST_SKIP() << "only run as a child process";
    auto lease = PackagePublicationLease::acquire(std::vector<fs::path>{package});
    std::cout << "\nlease held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

TEST(PackageLease, ExcludesAcrossProcessesAndThroughLinks) {
    LeaseFixture f;
    fs::create_directory_symlink(f.dir.path(), f.dir / "alias");
    auto holder = packagetest::startLeaseHolder(f.package);
    EXPECT_FALSE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.package}));
    EXPECT_FALSE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.dir / "alias/Film.klproject"}));
    EXPECT_EQ(PackagePublicationLease::registeredKeyCount(), 0u);  // a refused try leaves no entry
    EXPECT_TRUE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.dir / "Other.klproject"}));
    holder.close_stdin();
    EXPECT_TRUE(holder.wait().success());
    EXPECT_TRUE(PackagePublicationLease::tryAcquire(std::vector<fs::path>{f.package}));
}

TEST(PackageLease, KeysAndIdentity) {
    LeaseFixture f;
    fs::create_directory_symlink(f.package, f.dir / "Link.klproject");
    auto direct = ProjectPackageStore::lockKeys(f.package);
    auto linked = ProjectPackageStore::lockKeys(f.dir / "Link.klproject");
    EXPECT_EQ(direct.size(), 1u);  // both keys agree without links
    EXPECT_EQ(linked.size(), 2u);
    EXPECT_TRUE(linked.count(*direct.begin()));
    EXPECT_TRUE(ProjectPackageStore::isSamePackage(f.package, f.dir / "Link.klproject"));
    EXPECT_TRUE(ProjectPackageStore::isSamePackage(f.package, f.dir / "./Film.klproject/"));
    EXPECT_FALSE(ProjectPackageStore::isSamePackage(f.package, f.dir / "film.klproject"));
}

TEST(PackageLease, RefusesPlantedLockFiles) {
    LeaseFixture f;
    auto directory = PackagePublicationLease::lockDirectory();
    EXPECT_EQ(directory, f.dir / "runtime/klavora.editor.package-locks");
    { auto lease = PackagePublicationLease::acquire(std::vector<fs::path>{f.package}); }
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);
    auto code = [&] {
        try {
            PackagePublicationLease::acquire(std::vector<fs::path>{f.package});
        } catch (const PackageError& e) {
            return e.code();
        }
        return PackageErrorCode::fileNoSuchFile;
    };
    ::chmod(directory.c_str(), 0755);
    EXPECT_EQ(code(), PackageErrorCode::fileWriteNoPermission);
    ::chmod(directory.c_str(), 0700);
    auto lockFile = *fs::directory_iterator(directory);
    fs::create_hard_link(lockFile.path(), f.dir / "second-link");
    EXPECT_EQ(code(), PackageErrorCode::fileWriteNoPermission);
    fs::remove(lockFile.path());
    fs::create_symlink(f.dir / "second-link", lockFile.path());
    try {
        PackagePublicationLease::acquire(std::vector<fs::path>{f.package});
        ADD_FAILURE();
    } catch (const PackageError& e) {
        EXPECT_EQ(e.posixCode(), ELOOP);
    }
    EXPECT_EQ(PackagePublicationLease::registeredKeyCount(), 0u);
}
