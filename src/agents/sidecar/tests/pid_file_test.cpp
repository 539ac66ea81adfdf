#include "src/agents/sidecar/pid_file.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"

#include <gtest/gtest.h>

#include <csignal>

namespace klavora::sidecar {
namespace {

using namespace klavora::sidecar::test_support;

// A stand-in started as our own child, leading its own group, killed at the end of the test.
struct OwnChild {
    platform::process::Child child;
    OwnChild() {
        platform::process::SpawnOptions options;
        options.argv = {standin_path().string()};
        options.env_set = {{"KLAVORA_STANDIN_MODE", "silent"}};
        options.stdin_mode = platform::process::Stdio::Pipe;
        options.stdout_mode = options.stderr_mode = platform::process::Stdio::Null;
        options.new_process_group = true;
        child = platform::process::spawn(options);
    }
    ~OwnChild() {
        child.signal_group(SIGKILL);
        child.wait();
    }
    pid_t pid() const { return child.pid(); }
    bool alive() { return !child.try_wait(); }
};

// A stand-in that detached into a session of its own, as a sidecar left behind by a crashed launch.
struct Orphan {
    pid_t pid = 0;
    std::optional<platform::process::StartIdentity> identity;
    explicit Orphan(const std::string& mode) {
        platform::process::SpawnOptions options;
        options.argv = {standin_path().string()};
        options.env_set = {{"KLAVORA_STANDIN_MODE", "daemon," + mode}};
        options.stdin_mode = platform::process::Stdio::Null;
        auto output = platform::process::run(options, std::chrono::seconds(20));
        pid = json::parse(output.out)["pid"].get<pid_t>();
        identity = platform::process::start_identity(pid);
    }
    ~Orphan() {
        if (identity) platform::process::signal_group_if_leader(*identity, SIGKILL);
    }
};

void write_record(const SidecarRecord& record) {
    platform::fs::atomic_write(*sidecar_pid_path(), record.to_json());
}

SidecarRecord record_of(pid_t pid) {
    record_sidecar_pid(static_cast<std::uint32_t>(pid));
    return *SidecarRecord::parse(platform::fs::read_file(*sidecar_pid_path()));
}

TEST(SidecarPidFile, RecordsTheSidecarsIdentity) {
    SidecarSandbox box;
    OwnChild child;
    auto record = record_of(child.pid());
    auto facts = process_facts(child.pid());
    ASSERT_TRUE(facts);
    EXPECT_EQ(record.pid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(record.start_time, facts->start_time);
    EXPECT_GT(record.start_time, 1'600'000'000u);
    EXPECT_EQ(record.name, facts->name);
    EXPECT_EQ(record.start_ticks, facts->start_ticks);
    auto text = platform::fs::read_file(*sidecar_pid_path());
    EXPECT_EQ(text.rfind(R"({"pid":)" + std::to_string(child.pid()) + R"(,"start_time":)", 0), 0u);
    EXPECT_NE(text.back(), '\n');
}

TEST(SidecarPidFile, MalformedFilesAreRemoved) {
    for (const std::string text : {"not json", R"({"pid":1,"name":"x"})", R"({"pid":-4,"start_time":1,"name":"x"})"}) {
        SidecarSandbox box;
        ASSERT_EQ(sidecar_pid_path(), box.pid_file());
        platform::fs::atomic_write(box.pid_file(), text);
        reap_orphaned_sidecar();
        EXPECT_FALSE(stdfs::exists(box.pid_file())) << text;
        platform::fs::atomic_write(box.pid_file(), text);
        clear_sidecar_pid(99);
        EXPECT_FALSE(stdfs::exists(box.pid_file())) << text;
    }
}

TEST(SidecarPidFile, ClearingForAnOldPidKeepsANewerSidecarsFile) {
    SidecarSandbox box;
    write_record({4242, 1, "klavora-sidecar", 7, "boot"});
    clear_sidecar_pid(4241);
    EXPECT_TRUE(stdfs::exists(box.pid_file()));
    clear_sidecar_pid(4242);
    EXPECT_FALSE(stdfs::exists(box.pid_file()));
    clear_sidecar_pid(4242);   // nothing to remove
}

TEST(SidecarPidFile, RecordsThatNoLongerNameTheSidecarAreDiscardedWithoutASignal) {
    struct Case {
        const char* name;
        std::function<void(SidecarRecord&)> change;
    };
    const std::vector<Case> cases{
        {"other start time", [](SidecarRecord& r) { r.start_time += 5; }},
        {"other name", [](SidecarRecord& r) { r.name = "bash"; }},
        {"other start ticks", [](SidecarRecord& r) { *r.start_ticks += 1; }},
        {"other boot", [](SidecarRecord& r) { r.boot_id = "another-boot"; }},
        {"no start identity", [](SidecarRecord& r) { r.start_ticks.reset(), r.boot_id.reset(); }},
        {"our own pid", [](SidecarRecord& r) { r = record_of(::getpid()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidecarSandbox box;
        OwnChild child;
        auto record = record_of(child.pid());
        c.change(record);
        write_record(record);
        reap_orphaned_sidecar({std::chrono::milliseconds(200), std::chrono::milliseconds(10)});
        EXPECT_FALSE(stdfs::exists(box.pid_file()));
        EXPECT_TRUE(child.alive());
    }
}

TEST(SidecarPidFile, ASidecarWithALivingParentIsLeftAlone) {
    SidecarSandbox box;
    OwnChild child;
    record_of(child.pid());
    reap_orphaned_sidecar({std::chrono::milliseconds(200), std::chrono::milliseconds(10)});
    EXPECT_TRUE(stdfs::exists(box.pid_file()));
    EXPECT_TRUE(child.alive());
}

TEST(SidecarPidFile, AnOrphanedSidecarGroupIsStopped) {
    for (const std::string mode : {"", "ignore_term"}) {
        SCOPED_TRACE(mode);
        SidecarSandbox box;
        testsupport::LogCapture log(box.dir() / "core.jsonl", "info");
        Orphan orphan(mode);
        ASSERT_TRUE(orphan.identity);
        record_of(orphan.pid);
        reap_orphaned_sidecar({std::chrono::milliseconds(mode.empty() ? 5000 : 300), std::chrono::milliseconds(10)});
        EXPECT_TRUE(eventually([&] { return process_gone(orphan.pid); }));
        EXPECT_FALSE(stdfs::exists(box.pid_file()));
        EXPECT_TRUE(log.contains("reaping orphaned sidecar from a previous launch (process group)"));
    }
}

TEST(SidecarPidFile, AugmentedPathListsTheUsualToolFoldersFirst) {
    testsupport::EnvGuard env;
    env.unset("HOME").set("PATH", "/usr/bin");
    EXPECT_EQ(augmented_path(), "/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/.cargo/bin:/usr/bin");
    env.set("HOME", "/home/u").unset("PATH");
    EXPECT_EQ(augmented_path(), "/home/u/.bun/bin:/opt/homebrew/bin:/usr/local/bin:/home/u/.cargo/bin");
}

}  // namespace
}  // namespace klavora::sidecar
