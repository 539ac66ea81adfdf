#include "KlavoraEditor/engine/mediaservices/DerivedFileBudget.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Clock = DerivedFileUse::Clock;
using std::chrono::hours;
using std::chrono::minutes;
using Store = DerivedFileBudget::Store;

// One moment for every file of a test, so equal ages are equal times.
const Clock::time_point kNow = Clock::now();

// A file of `bytes` bytes last touched `age` ago.
fs::path aged(const fs::path& path, std::size_t bytes, Clock::duration age) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
    const auto at = kNow - age;
    const auto since = at.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const timespec t{static_cast<time_t>(whole.count()),
                     static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())};
    struct timespec times[2] = {t, t};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return path;
}

DerivedFileBudget budget(std::int64_t cap) { return DerivedFileBudget{cap, 3600}; }

TEST(DerivedFileBudget, AnEmptyOrMissingCacheReportsNothing) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "empty");
    const auto report = budget(0).sweep({Store{dir / "empty", {}, false}, Store{dir / "missing", {}, false}}, {});
    EXPECT_EQ(report.files, 0);
    EXPECT_EQ(report.bytes, 0);
    EXPECT_EQ(report.evictedFiles + report.temporaryFiles + report.unreadable + report.remainingBytes, 0);
    EXPECT_FALSE(report.stoppedEarly);
}

TEST(DerivedFileBudget, TemporaryFilesGoWhateverTheCapUnlessRecentlyUsed) {
    testsupport::TempDir dir;
    const fs::path store = dir / "StillRenders";
    const auto staging = aged(store / ".staging1234.mov", 10, hours(3));
    const auto evicted = aged(store / ".evictedABCD", 10, hours(3));
    const auto hidden = aged(store / ".work" / "part.bin", 10, hours(3));
    const auto fresh = aged(store / ".staging-fresh.mov", 10, minutes(5));
    const auto dotted = aged(store / "a.b" / "c.mov", 10, hours(3));
    const auto report = budget(1'000'000).sweep({Store{store, {""}, false}}, {});
    EXPECT_EQ(report.files, 5);
    EXPECT_EQ(report.temporaryFiles, 3);
    EXPECT_EQ(report.temporaryBytes, 30);
    EXPECT_EQ(report.evictedFiles, 0);
    EXPECT_EQ(report.remainingBytes, 20);
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(evicted));
    EXPECT_FALSE(fs::exists(hidden));
    EXPECT_TRUE(fs::exists(fresh));   // used within the window
    EXPECT_TRUE(fs::exists(dotted));  // no component starts with "."
}

TEST(DerivedFileBudget, OverTheCapRetiredStoresGoFirstThenTheLeastRecentlyUsed) {
    testsupport::TempDir dir;
    const fs::path live = dir / "SequenceVisuals";
    const auto oldest = aged(live / "oldest.png", 100, hours(10));
    const auto tieB = aged(live / "tie-b.png", 100, hours(5));
    const auto tieA = aged(live / "tie-a.png", 100, hours(5));
    const auto newest = aged(live / "newest.png", 100, hours(2));
    const auto retired = aged(dir / "OldLayout" / "thing.bin", 100, hours(3));
    const std::vector<Store> stores{Store{live, {}, false}, Store{dir / "OldLayout", {}, true}};
    // 500 bytes against a cap of 250: the retired file, then oldest, then tie-a (path order) go.
    const auto report = budget(250).sweep(stores, {});
    EXPECT_EQ(report.evictedFiles, 3);
    EXPECT_EQ(report.retiredFiles, 1);
    EXPECT_EQ(report.retiredBytes, 100);
    EXPECT_EQ(report.remainingBytes, 200);
    EXPECT_FALSE(fs::exists(retired));
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_FALSE(fs::exists(tieA));
    EXPECT_TRUE(fs::exists(tieB));
    EXPECT_TRUE(fs::exists(newest));
    // Within the cap nothing more goes, retired or not.
    aged(dir / "OldLayout" / "again.bin", 10, hours(3));
    EXPECT_EQ(budget(1000).sweep(stores, {}).evictedFiles, 0);
}

TEST(DerivedFileBudget, KeptPrefixesProtectWholePathPrefixesButNeverTemporaryFiles) {
    testsupport::TempDir dir;
    const fs::path store = dir / "StillRenders";
    const auto kept = aged(store / "abc123_still.mov", 10, hours(5));
    const auto nested = aged(store / "abc123" / "deep.mov", 10, hours(5));
    const auto partial = aged(store / "abc12_other.mov", 10, hours(5));
    const auto temporary = aged(store / ".abc123.tmp", 10, hours(5));
    const auto decomposed = aged(store / "Cafe\u0301-clip.mov", 10, hours(5));
    Store kept1{store, {"abc123", "Caf\u00e9"}, false};
    const auto report = budget(0).sweep({kept1}, {});
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_TRUE(fs::exists(decomposed));  // a precomposed prefix matches the decomposed spelling
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(report.protectedBytes, 30);

    Store keeps{dir / "media", {}, false};
    keeps.keep({(dir / "media" / "sub" / "file.mov").string(), (dir / "outside.mov").string()});
    EXPECT_EQ(keeps.keptPrefixes, std::set<std::string>{"sub/file.mov"});
}

TEST(DerivedFileBudget, TheStopCheckIsAskedEverySixteenEntries) {
    testsupport::TempDir dir;
    const fs::path store = dir / "VoiceActivity";
    for (int i = 0; i < 20; ++i) aged(store / ("f" + std::to_string(100 + i)), 10, hours(5));
    int asked = 0;
    auto stopAtOnce = budget(0).sweep({Store{store, {}, false}}, [&] { return ++asked > 0; });
    EXPECT_TRUE(stopAtOnce.stoppedEarly);
    EXPECT_EQ(stopAtOnce.evictedFiles, 0);
    EXPECT_EQ(asked, 1);

    asked = 0;
    auto stopSecond = budget(0).sweep({Store{store, {}, false}}, [&] { return ++asked > 1; });
    EXPECT_TRUE(stopSecond.stoppedEarly);
    EXPECT_EQ(stopSecond.evictedFiles, 16);
    EXPECT_EQ(asked, 2);
}

TEST(DerivedFileBudget, SymbolicLinksAreNeitherCountedNorTouched) {
    testsupport::TempDir dir;
    const fs::path store = dir / "audio-pan-v1";
    const auto target = aged(dir / "precious.wav", 10, hours(5));
    fs::create_directories(store);
    fs::create_symlink(target, store / "link.wav");
    const auto report = budget(0).sweep({Store{store, {}, false}}, {});
    EXPECT_EQ(report.files, 0);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(store / "link.wav"));
}

TEST(DerivedFileBudget, TheSummaryLineNamesEveryCount) {
    DerivedFileBudget::Report report;
    report.files = 3;
    report.bytes = 300;
    report.protectedBytes = 100;
    report.evictedFiles = 1;
    report.evictedBytes = 100;
    report.temporaryFiles = 1;
    report.temporaryBytes = 100;
    report.remainingBytes = 100;
    report.duration = std::chrono::duration<double>(0.25);
    EXPECT_EQ(report.summaryLine(),
              "derived cache sweep files=3 bytes=300 protected=100 evicted=1/100 retired=0/0 temporary=1/100 "
              "unreadable=0 remaining=100 stopped=false took=0.25 seconds");
}

// The upkeep loop on a clock that only moves when the loop sleeps.
struct FakeUpkeep {
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::chrono::steady_clock::time_point> sweeps;
    int sleepsLeft = 0;
    bool busy = false;

    void run(const DerivedFileBudget::UpkeepSchedule& schedule, int sleeps, const std::function<void(int)>& atSleep = {}) {
        sleepsLeft = sleeps;
        DerivedFileBudget::UpkeepHooks hooks;
        hooks.stores = [] { return std::vector<Store>{}; };
        hooks.isBusy = [this] { return busy; };
        hooks.report = [this](const DerivedFileBudget::Report&) { sweeps.push_back(clock); };
        std::stop_source stop;
        int slept = 0;
        budget(0).maintain(
            hooks, schedule, stop.get_token(),
            [&](std::chrono::steady_clock::duration d) {
                if (sleepsLeft-- <= 0) return false;
                clock += d;
                if (atSleep) atSleep(++slept);
                return true;
            },
            [this] { return clock; });
    }
};

DerivedFileBudget::UpkeepSchedule schedule() {
    using std::chrono::seconds;
    return {seconds(180), seconds(21600), seconds(600), 1'000'000'000, seconds(60)};
}

TEST(DerivedFileUpkeep, SweepsAfterTheFirstDelayThenEveryMaximumInterval) {
    FakeUpkeep upkeep;
    upkeep.run(schedule(), 1 + 400);
    ASSERT_GE(upkeep.sweeps.size(), 2u);
    const auto start = std::chrono::steady_clock::time_point{};
    EXPECT_EQ(upkeep.sweeps[0] - start, std::chrono::seconds(180));
    EXPECT_EQ(upkeep.sweeps[1] - upkeep.sweeps[0], std::chrono::seconds(21600));
}

TEST(DerivedFileUpkeep, ManyBytesWrittenBringTheSweepAfterTheMinimumInterval) {
    FakeUpkeep upkeep;
    upkeep.run(schedule(), 1 + 20, [](int slept) {
        if (slept == 2) {  // just after the first sweep
            std::lock_guard lock(DerivedFileUse::lock());
            DerivedFileUse::ledger().bytesSinceSweep = 1'000'000'000;
        }
    });
    ASSERT_GE(upkeep.sweeps.size(), 2u);
    EXPECT_EQ(upkeep.sweeps[1] - upkeep.sweeps[0], std::chrono::seconds(600));
}

TEST(DerivedFileUpkeep, BusyLooksPassWithoutSweeping) {
    FakeUpkeep upkeep;
    upkeep.busy = true;
    upkeep.run(schedule(), 1 + 3, [&](int slept) {
        if (slept == 3) upkeep.busy = false;
    });
    ASSERT_EQ(upkeep.sweeps.size(), 1u);
    EXPECT_EQ(upkeep.sweeps[0] - std::chrono::steady_clock::time_point{}, std::chrono::seconds(180 + 120));
}

TEST(DerivedFileUpkeep, AStopDuringTheFirstDelayEndsWithoutASweep) {
    FakeUpkeep upkeep;
    upkeep.run(schedule(), 0);
    EXPECT_TRUE(upkeep.sweeps.empty());
}

}  // namespace
}  // namespace klavora::editor
