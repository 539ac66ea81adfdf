#include "src/agents/agent_binaries/history.h"
#include "src/agents/agent_binaries/markers.h"
#include "src/agents/agent_binaries/promotion.h"
#include "src/agents/agent_binaries/prune.h"
#include "src/agents/agent_binaries/resolve.h"
#include "src/agents/agent_binaries/runtime.h"
#include "src/agents/agent_binaries/store.h"
#include "src/agents/agent_binaries/tests/fixtures.h"

#include "platform/fs/durable_steps.h"
#include "testsupport/durable_steps.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <fcntl.h>

namespace klavora::agent_binaries {
namespace {

using namespace test_support;

std::string read(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

ino_t inode(const stdfs::path& p) {
    struct stat st{};
    ::lstat(p.c_str(), &st);
    return st.st_ino;
}

void age(const stdfs::path& p, std::uint64_t days) {
    struct timespec times[2];
    auto when = static_cast<time_t>(::time(nullptr) - static_cast<time_t>(days * 86400));
    times[0] = times[1] = {when, 0};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(RuntimePromotion, ReplacesFilesAsOneTransaction) {
    testsupport::TempDir tmp;
    auto dir = tmp / "codex" / "1.0";
    write_file(dir / "codex", "old-main");
    write_file(dir / "codex.staged", "new-main");
    write_file(dir / "helper.staged", "new-helper");
    auto old_inode = inode(dir / "codex");
    promote_runtime_artifacts({{dir / "helper.staged", dir / "helper"}, {dir / "codex.staged", dir / "codex"}});
    EXPECT_EQ(read(dir / "codex"), "new-main");
    EXPECT_EQ(read(dir / "helper"), "new-helper");
    EXPECT_NE(inode(dir / "codex"), old_inode);
    std::vector<std::string> left;
    for (const auto& e : stdfs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"codex", "helper"})) << "no staged file, backup or record stays";

    write_file(dir / "a.staged", "x");
    EXPECT_EQ(error_of([&] { promote_runtime_artifacts({{dir / "a.staged", dir / "codex"}, {dir / "a.staged", dir / "codex"}}); }),
              "runtime promotion repeats target: " + (dir / "codex").string());
    EXPECT_EQ(read(dir / "codex"), "new-main");
}

TEST(RuntimePromotion, AFailureHalfWayPutsEverythingBack) {
    testsupport::TempDir tmp;
    auto dir = tmp / "v";
    write_file(dir / "a", "old-a");
    write_file(dir / "a.staged", "new-a");
    write_file(dir / "b.staged", "new-b");
    platform::fs::set_step_probe([](std::string_view step) {
        if (step == "runtime-promotion:rename:a") throw AppError::io("No space left on device");
    });
    EXPECT_EQ(error_of([&] { promote_runtime_artifacts({{dir / "a.staged", dir / "a"}, {dir / "b.staged", dir / "b"}}); }),
              "io: No space left on device");
    platform::fs::set_step_probe({});
    EXPECT_EQ(read(dir / "a"), "old-a");
    EXPECT_FALSE(stdfs::exists(dir / "b")) << "a target that did not exist before is removed";
    EXPECT_FALSE(stdfs::exists(dir / "a.staged"));
}

TEST(RuntimePromotion, RecoveryFinishesCommittedAndUndoesOpenTransactions) {
    testsupport::TempDir tmp;
    auto dir = tmp / "v";
    // A crash after the commit: the new file stays, the backup and record go.
    write_file(dir / "main", "new");
    write_file(dir / ".main.rollback-1", "old");
    write_file(dir / ".runtime-promotion-1.committed.json",
               R"({"schemaVersion":1,"artifacts":[{"stagedName":"main.staged","targetName":"main","backupName":".main.rollback-1"}]})");
    // A crash before it: the replaced target comes back from its backup.
    write_file(dir / "other", "half-new");
    write_file(dir / ".other.rollback-2", "before");
    write_file(dir / ".runtime-promotion-2.rollback.json",
               R"({"schemaVersion":1,"artifacts":[{"stagedName":"other.staged","targetName":"other","backupName":".other.rollback-2"}]})");
    recover_runtime_promotions_in_dir(dir);
    EXPECT_EQ(read(dir / "main"), "new");
    EXPECT_EQ(read(dir / "other"), "before");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()), 2);

    write_file(dir / ".runtime-promotion-3.rollback.json",
               R"({"schemaVersion":1,"artifacts":[{"stagedName":"x.staged","targetName":"../outside"}]})");
    EXPECT_EQ(error_of([&] { recover_runtime_promotions_in_dir(dir); }), "invalid runtime promotion record name: ../outside");
    write_file(dir / ".runtime-promotion-3.rollback.json", R"({"schemaVersion":2,"artifacts":[]})");
    EXPECT_EQ(error_of([&] { recover_runtime_promotions_in_dir(dir); }),
              "unsupported runtime promotion schema 2 in " + (dir / ".runtime-promotion-3.rollback.json").string());
}

// The old "a" is replaced and a new "b" added in one promotion.
void promotion_layout(const stdfs::path& dir) {
    write_file(dir / "a", "old-a");
    write_file(dir / "a.staged", "new-a");
    write_file(dir / "b.staged", "new-b");
}
void promote_layout(const stdfs::path& dir) {
    promote_runtime_artifacts({{dir / "a.staged", dir / "a"}, {dir / "b.staged", dir / "b"}});
}

TEST(RuntimePromotionCrash, Child) {
    auto dir = testsupport::child_setting("KLAVORA_TEST_PROMOTION_DIR");
    if (dir.empty() || !testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of RuntimePromotionCrash.EveryStepLeavesTheOldOrTheNewFiles";
    promote_layout(dir);
}

// A promotion stopped dead after any durable step, then recovered at the next start, leaves all the
// old files or all the new ones, and no staged file, backup or record.
TEST(RuntimePromotionCrash, EveryStepLeavesTheOldOrTheNewFiles) {
    std::vector<std::string> steps;
    {
        testsupport::TempDir tmp;
        promotion_layout(tmp.path());
        steps = testsupport::record_durable_steps([&] { promote_layout(tmp.path()); });
    }
    ASSERT_EQ(steps.size(), 4u);  // backup, two renames, commit
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i]);
        testsupport::TempDir tmp;
        auto dir = tmp / "v";
        promotion_layout(dir);
        auto child = testsupport::run_until_step("RuntimePromotionCrash.Child", i, {{"KLAVORA_TEST_PROMOTION_DIR", dir.string()}});
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        recover_runtime_promotions_in_dir(dir);
        const bool old_files = read(dir / "a") == "old-a" && !stdfs::exists(dir / "b");
        const bool new_files = read(dir / "a") == "new-a" && read(dir / "b") == "new-b";
        EXPECT_TRUE(old_files || new_files);
        if (steps[i] == "runtime-promotion:commit") {
            EXPECT_TRUE(new_files);
        }
        for (const auto& e : stdfs::directory_iterator(dir)) {
            auto name = e.path().filename().string();
            EXPECT_TRUE(name == "a" || name == "b" || name.ends_with(".staged")) << name;
        }
    }
}

TEST(RuntimeHistory, StampsOnlyMoveForwardAndAnotherSchemaIsInvalid) {
    testsupport::TempDir tmp;
    auto h = RuntimeHistory::fresh(100);
    h.stamp(AgentProvider::Codex, "1.0", 500);
    h.stamp(AgentProvider::Codex, "1.0", 200);
    EXPECT_EQ(h.last_live(AgentProvider::Codex, "1.0"), 500u);
    save_runtime_history(tmp / ".runtime-history.json", h);
    auto loaded = load_runtime_history(tmp / ".runtime-history.json");
    ASSERT_EQ(loaded.state, HistoryLoad::Loaded);
    EXPECT_EQ(loaded.history.last_live_unix_ms.at("codex/1.0"), 500u);
    write_file(tmp / ".runtime-history.json", R"({"schemaVersion":2,"createdAtUnixMs":1})");
    EXPECT_EQ(load_runtime_history(tmp / ".runtime-history.json").state, HistoryLoad::Invalid);
    EXPECT_EQ(load_runtime_history(tmp / "none.json").state, HistoryLoad::Missing);
}

TEST(RuntimeInstall, BundleInstallLinksStampsAndResolves) {
    Store store;
    write_native(store.vendor / "claude");
    auto sources = store.sources();
    auto link = stage_agent_from_bundle_if_missing(sources, AgentProvider::Claude);
    EXPECT_EQ(stdfs::read_symlink(link), store.app_data / "agent-binaries/claude/bundled/claude");
    auto history = load_runtime_history(store.app_data / "agent-binaries/.runtime-history.json");
    ASSERT_EQ(history.state, HistoryLoad::Loaded);
    EXPECT_TRUE(history.history.last_live(AgentProvider::Claude, "bundled"));
    EXPECT_EQ(resolve_agent_binary_path(sources, "claude"), link.string());

    store.custom[AgentProvider::Codex] = "/opt/codex";
    EXPECT_EQ(resolve_agent_binary_path(sources, "codex"), "/opt/codex");
    auto snapshot = resolve_agent_binary_env_snapshot(sources, "codex");
    EXPECT_EQ(snapshot.path, "/opt/codex");
    EXPECT_TRUE(snapshot.custom);
    snapshot = resolve_agent_binary_env_snapshot(sources, "grok");
    EXPECT_EQ(snapshot.path, (store.app_data / "bin/grok").string()) << "named whether or not it exists";
    EXPECT_FALSE(snapshot.custom);
    EXPECT_EQ(resolve_agent_binary_path(sources, "grok"), std::nullopt);
    EXPECT_EQ(resolve_agent_binary_path(sources, "nobody"), std::nullopt);
}

TEST(RuntimePruning, KeepsWhatIsLiveRecentOrBundledAndRemovesTheRest) {
    Store store;
    auto root = store.app_data / "agent-binaries";
    auto dir = root / "codex";
    for (const auto* v : {"1.0", "2.0", "bundled", "recent", "busy"}) write_native(dir / v / "codex");
    write_file(dir / "busy" / "codex.staged", "in flight");
    link_binary(dir / "2.0" / "codex", store.app_data / "bin" / "codex");
    write_file(root / ".meta/codex-1.0.json", "{}");
    write_file(root / ".meta/codex-gone.json", "{}");
    PrunePolicy policy;
    policy.now = now_unix_ms();
    EXPECT_EQ(prune_retired_runtimes(store.app_data, AgentProvider::Codex, policy).skipped, "started the runtime history");
    EXPECT_EQ(prune_retired_runtimes(store.app_data, AgentProvider::Codex, policy).skipped, "inside the first-run grace window");

    // Eight days later, by the policy's clock; the files' own times are moved back to match.
    policy.now += 8 * 86400000ULL;
    for (const auto* v : {"1.0", "bundled", "busy"}) {
        age(dir / v / "codex", 8);
        age(dir / v, 8);
    }
    for (const auto* f : {"codex-1.0.json", "codex-gone.json"}) age(root / ".meta" / f, 8);
    auto recent_file = dir / "recent" / "codex";
    struct timespec future[2];
    future[0] = future[1] = {static_cast<time_t>(policy.now / 1000 - 3600), 0};
    ::utimensat(AT_FDCWD, recent_file.c_str(), future, 0);
    ::utimensat(AT_FDCWD, (dir / "busy" / "codex.staged").c_str(), future, 0);
    auto report = prune_retired_runtimes(store.app_data, AgentProvider::Codex, policy);
    EXPECT_EQ(report.skipped, std::nullopt);
    EXPECT_EQ(report.versions, (std::vector<std::string>{"1.0"})) << "2.0 is live, bundled is kept, recent and busy are recent";
    EXPECT_FALSE(stdfs::exists(dir / "1.0"));
    EXPECT_TRUE(stdfs::exists(dir / "2.0"));
    EXPECT_TRUE(stdfs::exists(dir / "bundled"));
    EXPECT_FALSE(stdfs::exists(root / ".meta/codex-gone.json")) << "an old record of a removed version goes too";

    stdfs::remove(store.app_data / "bin" / "codex");
    EXPECT_EQ(prune_retired_runtimes(store.app_data, AgentProvider::Codex, policy).skipped, "the live runtime could not be resolved");
}

TEST(BinSourceMarkers, RecordRegularFilesOfTheVendorFolder) {
    testsupport::TempDir tmp;
    write_file(tmp / "res/sidecar/vendor/codex/codex", "abc");
    stdfs::create_symlink("codex/codex", tmp / "res/sidecar/vendor/claude");
    stdfs::create_directories(tmp / "app");
    auto markers = write_for_resources(tmp / "app", tmp / "res");
    ASSERT_EQ(markers.files.size(), 1u);
    EXPECT_EQ(markers.files.at("codex/codex").size, 3u);
    auto doc = nlohmann::ordered_json::parse(read(tmp / "app/.bin-source-markers.json"));
    EXPECT_EQ(doc["app_version"], package_version());
    EXPECT_EQ(doc["files"]["codex/codex"]["size"], 3);
    EXPECT_EQ(write_for_resources(tmp / "app", tmp / "missing").files.size(), 0u) << "no vendor folder, no files";
}

}  // namespace
}  // namespace klavora::agent_binaries
