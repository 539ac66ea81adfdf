#include "GlimmetAutomationKit/core/MutationWatermarkStore.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

namespace fs = std::filesystem;

struct Store {
    // Times near now: the ledger retires marks older than an hour when it is written.
    const double t0 = referenceDateSecondsNow();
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
    std::size_t pendingFiles() {
        std::error_code ec;
        if (!fs::exists(store.pendingDirectory(), ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(store.pendingDirectory()), fs::directory_iterator()));
    }
    std::string read(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

WindowMutationIdentity window(std::int64_t id, std::int32_t pid = 412, std::uint64_t start = 7) {
    return {id, pid, start, std::nullopt, std::nullopt};
}
DesktopOperationScope windowScope(std::int64_t id, std::int32_t pid = 412) { return DesktopOperationScope::window(window(id, pid)); }
DesktopOperationScope processScope(std::int32_t pid = 412) { return DesktopOperationScope::process({pid, 7}); }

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

TEST(ScopedLedger, MarksApplyToTheirScopeAndRetireIntoCoarserOnes) {
    ScopedLedger l;
    DesktopMutationWatermarkStore::apply(windowScope(9), 10, 1, l);
    EXPECT_FALSE(l.processes.at("412:7").direct);  // a window mark leaves the process's own mark alone
    EXPECT_EQ(l.processes.at("412:7").aggregate->generation, 1u);
    EXPECT_EQ(l.windows.at("412:7:9").cutoffReferenceDateSeconds, 10);

    DesktopMutationWatermarkStore::apply(windowScope(8), 20, 2, l);  // a sibling window
    EXPECT_EQ(DesktopMutationWatermarkStore::relevantMark(l, windowScope(9))->generation, 1u);
    EXPECT_EQ(DesktopMutationWatermarkStore::relevantMark(l, processScope())->generation, 2u);
    DesktopMutationWatermarkStore::apply(processScope(), 30, 3, l);  // the process as a whole
    EXPECT_EQ(DesktopMutationWatermarkStore::relevantMark(l, windowScope(9))->cutoffReferenceDateSeconds, 30);
    EXPECT_FALSE(DesktopMutationWatermarkStore::relevantMark(l, processScope(413)));
    DesktopMutationWatermarkStore::apply(DesktopOperationScope::global(), 5, 4, l);
    EXPECT_EQ(*DesktopMutationWatermarkStore::relevantMark(l, processScope(413)), (ScopedMark{5, 4}));
    EXPECT_EQ(*DesktopMutationWatermarkStore::relevantMark(l, DesktopOperationScope::global()), (ScopedMark{30, 4}));

    // A window mark an hour old moves into its process; when that is old too, into the global mark.
    ScopedLedger old;
    DesktopMutationWatermarkStore::apply(windowScope(9), 1000, 1, old);
    old.windows["nocolon"] = {900, 6};
    DesktopMutationWatermarkStore::apply(processScope(), 4000, 2, old);
    DesktopMutationWatermarkStore::pruneScopedEntries(old, 1000 + 3601);
    EXPECT_TRUE(old.windows.empty());
    EXPECT_EQ(*old.processes.at("412:7").direct, (ScopedMark{4000, 2}));
    EXPECT_EQ(*old.globalExclusive, (ScopedMark{900, 6}));
    DesktopMutationWatermarkStore::pruneScopedEntries(old, 4000 + 3601);
    EXPECT_TRUE(old.processes.empty());
    EXPECT_EQ(*old.globalExclusive, (ScopedMark{4000, 6}));
    EXPECT_EQ(*old.aggregate, (ScopedMark{4000, 2}));  // never pruned
}

TEST(ScopedLedger, AForeignWriteOfThePlainFileCountsForTheWholeDesktop) {
    Store j;
    fs::create_directories(j.store.directory());
    std::ofstream(j.store.watermarkPath()) << R"({"version":1,"cutoffReferenceDateSeconds":50})";
    j.store.withExclusiveLock([&] {
        ScopedLedger l;
        j.store.reconcileForeignLegacyWriterUnlocked(l);
        EXPECT_EQ(*l.aggregate, (ScopedMark{50, 1}));
        EXPECT_EQ(*l.globalExclusive, (ScopedMark{50, 1}));
        EXPECT_EQ(*l.legacyShadow.cutoffReferenceDateSeconds, 50);
        // Seen once: nothing more to do.
        j.store.reconcileForeignLegacyWriterUnlocked(l);
        EXPECT_EQ(l.aggregate->generation, 1u);
        DesktopMutationWatermarkStore::apply(windowScope(1), 60, 9, l);
    });
    std::ofstream(j.store.watermarkPath(), std::ios::trunc) << R"({"version":1,"cutoffReferenceDateSeconds":70,"completionGeneration":3})";
    j.store.withExclusiveLock([&] {
        ScopedLedger l = j.store.readScopedLedger();
        DesktopMutationWatermarkStore::apply(windowScope(1), 60, 9, l);
        j.store.reconcileForeignLegacyWriterUnlocked(l);
        EXPECT_EQ(*l.aggregate, (ScopedMark{70, 10}));  // smaller than the ledger's: the next one
        EXPECT_EQ(*j.store.readScopedLedger().globalExclusive, (ScopedMark{70, 10}));
    });
}

TEST(MutationJournal, RunningMutationsMakeRelevantCapturesStale) {
    Store j;
    EXPECT_EQ(j.store.effectiveWatermark(), std::nullopt);  // nothing recorded, nothing pending
    EXPECT_TRUE(fs::exists(j.store.lockPath()));

    auto w1 = j.store.beginMutation(j.t0, windowScope(1));
    EXPECT_EQ(j.pendingFiles(), 1u);
    const double before = referenceDateSecondsNow();
    EXPECT_GE(*j.store.effectiveWatermark(), before);                // any running mutation counts
    EXPECT_GE(*j.store.effectiveWatermark(windowScope(1)), before);  // its own window
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(2)), std::nullopt);  // not a sibling window
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(1, 999)), std::nullopt);
    // Its own observations are not stale to itself.
    DesktopMutationWatermarkStore::withPendingMutationVisible(w1, [&] { EXPECT_EQ(j.store.effectiveWatermark(windowScope(1)), std::nullopt); });

    auto process = j.store.beginMutation(j.t0 + 1, processScope());
    EXPECT_GE(*j.store.effectiveWatermark(windowScope(2)), before);  // the whole process is running
    DesktopMutationWatermarkStore::withPendingMutationVisible(w1, [&] { EXPECT_GE(*j.store.effectiveWatermark(windowScope(1)), before); });
    j.store.cancelMutation(process);
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(2)), std::nullopt);

    auto done = j.store.completeMutation(w1, j.t0 + 200);
    EXPECT_EQ(done.cutoff, j.t0 + 200);
    EXPECT_TRUE(done.allowsObservationPreservation);
    EXPECT_EQ(j.pendingFiles(), 0u);
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(1)), j.t0 + 200);
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(2)), std::nullopt);
    EXPECT_EQ(j.store.effectiveWatermark(), j.t0 + 200);
    auto fence = toJson(done.preservationFence);
    EXPECT_EQ(fence["relevantGeneration"], 1);
    EXPECT_TRUE(fence["target"]["window"].contains("_0"));
    EXPECT_EQ(preservationFenceFromJson(toJson(done.preservationFence)), done.preservationFence);
}

TEST(MutationJournal, CompletionKnowsWhetherItsObservationIsStillCurrent) {
    Store j;
    // A different window of the same process completing meanwhile does not matter ...
    auto mine = j.store.beginMutation(j.t0 + 10, windowScope(1));
    j.store.completeMutation(j.store.beginMutation(j.t0 + 11, windowScope(2)), j.t0 + 12);
    auto kept = j.store.completeMutation(mine, j.t0 + 13);
    EXPECT_TRUE(kept.allowsObservationPreservation);
    EXPECT_TRUE(j.store.isPreservationFenceCurrent(kept.preservationFence));
    // ... the same window does.
    mine = j.store.beginMutation(j.t0 + 20, windowScope(1));
    j.store.completeMutation(j.store.beginMutation(j.t0 + 21, windowScope(1)), j.t0 + 22);
    auto lost = j.store.completeMutation(mine, j.t0 + 23);
    EXPECT_FALSE(lost.allowsObservationPreservation);
    EXPECT_TRUE(j.store.isPreservationFenceCurrent(lost.preservationFence));
    // A relevant mutation running, or completed since, ends the fence.
    auto running = j.store.beginMutation(j.t0 + 30, processScope());
    EXPECT_FALSE(j.store.isPreservationFenceCurrent(lost.preservationFence));
    j.store.completeMutation(running, j.t0 + 31);
    EXPECT_FALSE(j.store.isPreservationFenceCurrent(lost.preservationFence));

    // A handle whose file disappeared still completes; cancelling changes no watermark.
    auto vanished = j.store.beginMutation(j.t0 + 40, windowScope(3));
    fs::remove(j.store.pendingDirectory() / (vanished.id + ".json"));
    EXPECT_EQ(j.store.completeMutation(vanished, j.t0 + 41).cutoff, j.t0 + 41);
    auto watermark = j.read(j.store.watermarkPath());
    auto ledger = j.read(j.store.scopedLedgerPath());
    j.store.cancelMutation(j.store.beginMutation(j.t0 + 50, windowScope(3)));
    EXPECT_EQ(j.read(j.store.watermarkPath()), watermark);
    EXPECT_EQ(j.read(j.store.scopedLedgerPath()), ledger);
    EXPECT_EQ(j.pendingFiles(), 0u);
}

TEST(MutationJournal, RecordsOfGoneOwnersAreFinishedAndUnreadableOnesStayConservative) {
    Store j;
    fs::create_directories(j.store.pendingDirectory());
    // The identifier now belongs to another process (its start identity differs).
    PendingMutationRecord orphan{1, static_cast<std::int32_t>(::getpid()), j.store.processStartIdentity(::getpid()).value() + 1, 5,
                                 std::nullopt, std::nullopt};
    auto orphanFile = j.store.pendingDirectory() / "0A0B0C0D-0000-4000-8000-000000000001.json";
    j.store.withExclusiveLock([&] { j.store.writePendingRecordUnlocked(orphan, orphanFile); });
    EXPECT_GE(*j.store.effectiveWatermarkLockless(), referenceDateSecondsNow() - 1);  // the lockless read cannot tell
    const double before = referenceDateSecondsNow();
    auto answer = j.store.effectiveWatermark(windowScope(1));  // no target: relevant everywhere
    ASSERT_TRUE(answer);
    EXPECT_GE(*answer, before);
    EXPECT_LE(*answer, referenceDateSecondsNow());
    EXPECT_FALSE(fs::exists(orphanFile));
    EXPECT_EQ(j.store.readScopedLedger().globalExclusive->generation, 1u);  // applied on the whole desktop

    // An owner that exists without a recorded start identity stays running.
    PendingMutationRecord alive{1, 1, std::nullopt, 5, processScope(), std::nullopt};
    auto aliveFile = j.store.pendingDirectory() / "0A0B0C0D-0000-4000-8000-000000000002.json";
    j.store.withExclusiveLock([&] { j.store.writePendingRecordUnlocked(alive, aliveFile); });
    j.store.withExclusiveLock([&] { EXPECT_TRUE(j.store.hasPendingMutationUnlocked(referenceDateSecondsNow(), {}, processScope())); });
    fs::remove(aliveFile);

    // A file nobody can decode makes every scan answer yes, exclusions or not, and is kept.
    std::ofstream(j.store.pendingDirectory() / "junk.json") << "{";
    j.store.withExclusiveLock([&] {
        EXPECT_TRUE(j.store.hasPendingMutationUnlocked(referenceDateSecondsNow(), {"0A0B0C0D-0000-4000-8000-000000000001"}, windowScope(1)));
    });
    EXPECT_TRUE(fs::exists(j.store.pendingDirectory() / "junk.json"));
}

TEST(MutationJournal, WaitsAreBoundedAndQueriesNeverWait) {
    Store j;
    j.store.advance(10, DesktopOperationScope::global());
    int other = ::open(j.store.lockPath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_THROW(
        {
            try {
                j.store.beginMutationCancellable(1, DesktopOperationScope::global(), 0);
            } catch (const GlimmetTimeout& e) {
                EXPECT_STREQ(e.what(), "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
                throw;
            }
        },
        GlimmetTimeout);
    EXPECT_EQ(j.store.effectiveWatermark(), 10);  // the lockless read
    ASSERT_EQ(j.logged.size(), 1u);
    EXPECT_EQ(j.logged[0].rfind("Failed to lock desktop mutation watermark; using lockless read: ", 0), 0u);
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(1)), 10);  // unscoped, silently
    EXPECT_EQ(j.logged.size(), 1u);
    EXPECT_FALSE(j.store.isPreservationFenceCurrent({DesktopOperationScope::global(), 1}));
    ::close(other);
    EXPECT_TRUE(j.store.isPreservationFenceCurrent({DesktopOperationScope::global(), 1}));
}

TEST(MutationJournal, AdvanceMovesTheTargetsWatermarkForward) {
    Store j;
    const double t = j.t0;
    EXPECT_EQ(j.store.advance(t + 100, processScope()), t + 100);
    auto ledger = j.read(j.store.scopedLedgerPath());
    EXPECT_EQ(j.store.advance(t + 90, windowScope(1)), t + 100);  // the process mark covers its windows
    EXPECT_EQ(j.read(j.store.scopedLedgerPath()), ledger);
    EXPECT_EQ(j.store.advance(t + 150, windowScope(1)), t + 150);
    EXPECT_EQ(j.store.advance(t + 120, windowScope(2)), t + 120);  // the sibling's mark does not apply
    // A foreign writer's later time counts for the whole desktop.
    std::ofstream(j.store.watermarkPath(), std::ios::trunc)
        << nlohmann::json({{"version", 1}, {"cutoffReferenceDateSeconds", t + 300}}).dump();
    EXPECT_EQ(j.store.advance(t + 200, DesktopOperationScope::global()), t + 300);
    EXPECT_EQ(j.store.effectiveWatermark(windowScope(5, 77)), t + 300);
}

}  // namespace
}  // namespace glimmet
