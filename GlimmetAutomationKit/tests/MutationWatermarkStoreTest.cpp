#include "GlimmetAutomationKit/core/MutationWatermarkStore.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace glimmet {
namespace {

namespace fs = std::filesystem;

struct Store {
    testsupport::TempDir tmp;
    std::vector<std::string> logged;
    DesktopMutationWatermarkStore store{options()};

    DesktopMutationWatermarkStore::Options options() {
        DesktopMutationWatermarkStore::Options o;
        o.directory = tmp / "glimmet";
        o.logError = [this](const std::string& m) { logged.push_back(m); };
        return o;
    }
    int lockCode() {
        try {
            store.withExclusiveLock([] {});
        } catch (const WatermarkLockError& e) {
            return e.code;
        }
        return 0;
    }
};

TEST(MutationWatermarkStore, TheFolderAndLockFileMustBeTheUsersOwn) {
    Store s;
    EXPECT_EQ(s.lockCode(), 0);
    struct stat status {};
    ASSERT_EQ(::stat(s.store.directory().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    ::chmod(s.store.directory().c_str(), 0770);
    EXPECT_EQ(s.lockCode(), EACCES);
    ::chmod(s.store.directory().c_str(), 0755);
    EXPECT_EQ(s.lockCode(), 0);

    fs::remove(s.store.lockPath());
    std::ofstream(s.tmp / "other").close();
    fs::create_hard_link(s.tmp / "other", s.store.lockPath());
    EXPECT_EQ(s.lockCode(), EACCES);

    Store linked;
    fs::create_directories(linked.tmp / "real");
    fs::create_directory_symlink(linked.tmp / "real", linked.tmp / "glimmet");
    EXPECT_EQ(linked.lockCode(), EACCES);
}

TEST(MutationWatermarkStore, TheWatermarkNeverMovesBackAndItsGenerationOnlyGrows) {
    Store s;
    s.store.withExclusiveLock([&] {
        EXPECT_EQ(s.store.readUnlocked(), std::nullopt);
        EXPECT_EQ(s.store.writeUnlocked(100, 3), 100);
        EXPECT_EQ(s.store.writeUnlocked(50, 7), 100);
    });
    std::ifstream in(s.store.watermarkPath());
    auto written = nlohmann::json::parse(in);
    EXPECT_EQ(written["cutoffReferenceDateSeconds"], 100.0);
    EXPECT_EQ(written["completionGeneration"], 7);

    std::ofstream(s.store.watermarkPath(), std::ios::trunc) << R"({"version":1,"cutoffReferenceDateSeconds":120})";
    s.store.withExclusiveLock([&] { EXPECT_EQ(s.store.writeUnlocked(130, std::nullopt), 130); });
    std::ifstream again(s.store.watermarkPath());
    EXPECT_EQ(nlohmann::json::parse(again)["completionGeneration"], 0);

    // A file this store cannot read gives its modification time.
    std::ofstream(s.store.watermarkPath(), std::ios::trunc) << R"({"version":2,"cutoffReferenceDateSeconds":5})";
    auto read = s.store.readUnlocked();
    ASSERT_TRUE(read);
    EXPECT_NEAR(*read, referenceDateSecondsNow(), 60);
    EXPECT_EQ(s.logged, std::vector<std::string>{"Desktop mutation watermark is unreadable; using its file timestamp instead"});
}

TEST(MutationWatermarkStore, PendingRecordsAndTheLedgerKeepTheirStoredForm) {
    Store s;
    PendingMutationRecord record;
    record.ownerProcessIdentifier = 412;
    record.ownerProcessStartIdentity = 7;
    record.startedAtReferenceDateSeconds = 12.5;
    record.target = DesktopOperationScope::process({412, 7});
    record.resolution = PendingMutationResolution{PendingMutationResolution::Completed{13.0, 4}};
    fs::create_directories(s.store.pendingDirectory());
    auto file = s.store.pendingDirectory() / "A0B1C2D3-0000-4000-8000-000000000001.json";
    s.store.withExclusiveLock([&] { s.store.writePendingRecordUnlocked(record, file); });
    std::ifstream in(file);
    auto j = nlohmann::json::parse(in);
    EXPECT_EQ(j["resolution"]["completed"]["completionGeneration"], 4);
    auto back = pendingRecordFromJson(j);
    ASSERT_TRUE(back && back->target);
    EXPECT_EQ(*back->target, *record.target);

    j["resolution"]["canceled"] = nlohmann::json::object();
    EXPECT_FALSE(pendingRecordFromJson(j));

    EXPECT_EQ(s.store.readScopedLedger().processes.size(), 0u);
    ScopedLedger ledger;
    ledger.windows["412-7-9"] = {3.0, 2};
    ledger.legacyShadow.completionGeneration = 5;
    std::ofstream(s.store.scopedLedgerPath()) << toJson(ledger).dump();
    EXPECT_EQ(s.store.readScopedLedger().windows.at("412-7-9").generation, 2u);
    std::ofstream(s.store.scopedLedgerPath(), std::ios::trunc) << "{";
    EXPECT_EQ(s.store.readScopedLedger().legacyShadow.completionGeneration, 0u);

    s.store.removeResolvedPendingRecordBestEffort(file);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace glimmet
