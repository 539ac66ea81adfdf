#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

namespace proc = platform::process;
using namespace std::chrono_literals;
using testsupport::TempDir;

namespace {

// Kills and reaps a group-leading child however the test ends.
struct GroupGuard {
    proc::Child& child;
    ~GroupGuard() {
        child.signal_group(SIGKILL);
        child.wait();
    }
};

}  // namespace

TEST(ProcessProc, FactsAboutThisProcess) {
    const auto self = proc::start_identity(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_GT(self->start_ticks, 0u);
    EXPECT_EQ(self->boot_id, proc::boot_id());
    EXPECT_EQ(self->boot_id.size(), 36u);  // a UUID, without the trailing newline
    EXPECT_EQ(proc::start_identity(::getpid()), self);

    EXPECT_EQ(proc::parent_pid(::getpid()), ::getppid());
    EXPECT_EQ(proc::process_group(::getpid()), ::getpgrp());
    EXPECT_EQ(proc::executable_path(::getpid()), proc::self_executable());
    const std::filesystem::path exe = proc::self_executable();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "platform_tests");
    EXPECT_EQ(std::filesystem::weakly_canonical(proc::resource_dir()),
              std::filesystem::weakly_canonical(KLAVORA_BUILD_SHARE_DIR));
}

TEST(ProcessProc, DeadAndInvalidPidsHaveNoFacts) {
    proc::Child child = proc::spawn({.argv = {"true"}});
    const pid_t dead = child.pid();
    ASSERT_TRUE(child.wait().success());
    for (pid_t pid : {dead, 0, -1, -4242}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(proc::start_identity(pid).has_value());
        EXPECT_FALSE(proc::parent_pid(pid).has_value());
        EXPECT_FALSE(proc::process_group(pid).has_value());
        EXPECT_FALSE(proc::executable_path(pid).has_value());
    }
}

TEST(ProcessProc, NameWithSpacesAndParenthesesDoesNotShiftFields) {
    TempDir tmp;
    const auto odd = tmp / "x) 1 2 (y";
    std::filesystem::create_symlink(std::filesystem::canonical("/bin/sleep"), odd);
    proc::Child child = proc::spawn({.argv = {odd.string(), "1000"}, .new_process_group = true});
    GroupGuard guard{child};
    const std::string comm =
        platform::fs::read_file("/proc/" + std::to_string(child.pid()) + "/comm");
    ASSERT_EQ(comm, "x) 1 2 (y\n");

    EXPECT_EQ(proc::parent_pid(child.pid()), ::getpid());
    EXPECT_EQ(proc::process_group(child.pid()), child.pid());
    const auto identity = proc::start_identity(child.pid());
    ASSERT_TRUE(identity.has_value());
    EXPECT_GE(identity->start_ticks, proc::start_identity(::getpid())->start_ticks);
    EXPECT_EQ(proc::executable_path(child.pid()), std::filesystem::canonical("/bin/sleep").string());
}

TEST(ProcessLeader, SignalsOnlyTheRecordedLeader) {
    proc::Child child = proc::spawn({.argv = {"sleep", "1000"}, .new_process_group = true});
    GroupGuard guard{child};
    const auto leader = proc::start_identity(child.pid());
    ASSERT_TRUE(leader.has_value());

    auto later_start = *leader;
    later_start.start_ticks += 1;
    auto other_boot = *leader;
    other_boot.boot_id = "00000000-0000-0000-0000-000000000000";
    auto other_pid = *leader;
    other_pid.pid = ::getpid();
    for (const auto& wrong : {later_start, other_boot, other_pid}) {
        EXPECT_FALSE(proc::signal_group_if_leader(wrong, SIGKILL));
    }
    EXPECT_FALSE(child.wait_for(100ms).has_value());

    EXPECT_TRUE(proc::signal_group_if_leader(*leader, SIGKILL));
    EXPECT_EQ(child.wait().signal, SIGKILL);
    // The leader is gone: its identity no longer matches anything.
    EXPECT_FALSE(proc::signal_group_if_leader(*leader, SIGKILL));
}

TEST(ProcessLeader, RefusesMembersInitAndOwnGroup) {
    // Signal 0 only probes, so a wrong answer here cannot hurt anything.
    proc::Child child = proc::spawn({.argv = {"sh", "-c", "sleep 1000 & echo $!; wait"},
                                     .stdout_mode = proc::Stdio::Pipe,
                                     .new_process_group = true});
    GroupGuard guard{child};
    std::string line;
    char c;
    while (::read(child.stdout_fd(), &c, 1) == 1 && c != '\n') line += c;
    const auto member = proc::start_identity(std::stoi(line));
    ASSERT_TRUE(member.has_value());
    EXPECT_EQ(proc::process_group(member->pid), child.pid());
    EXPECT_FALSE(proc::signal_group_if_leader(*member, 0));            // not the group's leader
    EXPECT_TRUE(proc::signal_group_if_leader(*proc::start_identity(child.pid()), 0));

    for (pid_t pid : {1, 0, -1}) {
        auto identity = proc::start_identity(pid).value_or(proc::StartIdentity{pid, 0, proc::boot_id()});
        EXPECT_FALSE(proc::signal_group_if_leader(identity, 0)) << pid;
    }

    // In a process that leads its own group, that group is refused.
    const pid_t forked = ::fork();
    ASSERT_GE(forked, 0);
    if (forked == 0) {
        ::setpgid(0, 0);
        const auto self = proc::start_identity(::getpid());
        ::_exit(self && !proc::signal_group_if_leader(*self, 0) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(forked, &status, 0), forked);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
