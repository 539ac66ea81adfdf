#include "platform/process/process.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

namespace proc = platform::process;
using namespace std::chrono_literals;
using testsupport::EnvGuard;
using testsupport::TempDir;

namespace {

std::string read_to_end(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

// True once `pid` has ended (gone, or a zombie waiting for its reaper). Bounded so a fault fails
// the test instead of hanging it.
bool ends(pid_t pid) {
    for (int i = 0; i < 3000; ++i) {
        auto stat = platform::fs::stdfs::path("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        try {
            text = platform::fs::read_file(stat);
        } catch (const std::system_error&) {
            return true;
        }
        const auto paren = text.rfind(')');
        if (paren != std::string::npos && text.compare(paren + 1, 3, " Z ") == 0) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string numbers(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(ProcessSpawn, FailuresThrowNamingTheCause) {
    TempDir tmp;
    platform::fs::atomic_write(tmp / "not-executable", "#!/bin/sh\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        std::optional<std::string> cwd;
        std::errc code;
        std::string named;
    };
    const Case cases[] = {
        {{"klavora-no-such-program"}, std::nullopt, std::errc::no_such_file_or_directory, "klavora-no-such-program"},
        {{(tmp / "absent").string()}, std::nullopt, std::errc::no_such_file_or_directory, (tmp / "absent").string()},
        {{(tmp / "not-executable").string()}, std::nullopt, std::errc::permission_denied, "not-executable"},
        {{"true"}, (tmp / "no-dir").string(), std::errc::no_such_file_or_directory, (tmp / "no-dir").string()},
        {{"echo", std::string("a\0b", 3)}, std::nullopt, std::errc::invalid_argument, "NUL"},
        {{}, std::nullopt, std::errc::invalid_argument, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        proc::SpawnOptions options;
        options.argv = c.argv;
        options.cwd = c.cwd;
        try {
            proc::spawn(options);
            ADD_FAILURE() << "started";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(proc::run({.argv = {"klavora-no-such-program"}}), std::system_error);
    EXPECT_THROW(proc::spawn({.argv = {"env"}, .env_set = {{"A=B", "x"}}}), std::system_error);
}

TEST(ProcessSpawn, WorkingFolderAndEnvironment) {
    TempDir tmp;
    EnvGuard env;
    env.set("KLV_INHERITED", "yes").set("KLV_REMOVED", "bad").set("KLV_REPLACED", "old");
    proc::SpawnOptions options;
    options.argv = {"sh", "-c",
                    "pwd -P; echo \"${KLV_INHERITED-none}|${KLV_REMOVED-none}|"
                    "${KLV_REPLACED-none}|${KLV_ADDED-none}\""};
    options.cwd = tmp.path().string();
    options.env_set = {{"KLV_ADDED", "a b=c"}, {"KLV_REPLACED", "new"}};
    options.env_unset = {"KLV_REMOVED", "KLV_NEVER_SET"};
    auto result = proc::run(options);
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.out, std::filesystem::canonical(tmp.path()).string() + "\nyes|none|new|a b=c\n");
    EXPECT_EQ(result.err, "");

    auto cleared = proc::run({.argv = {"env"}, .clear_env = true, .env_set = {{"ONLY", "1"}}});
    EXPECT_EQ(cleared.out, "ONLY=1\n");
}

TEST(ProcessSpawn, PipesAndNullStreams) {
    proc::Child cat = proc::spawn({.argv = {"cat"},
                                   .stdin_mode = proc::Stdio::Pipe,
                                   .stdout_mode = proc::Stdio::Pipe,
                                   .stderr_mode = proc::Stdio::Null});
    ASSERT_GE(cat.stdin_fd(), 0);
    EXPECT_EQ(cat.stderr_fd(), -1);
    ASSERT_EQ(::write(cat.stdin_fd(), "hello\n", 6), 6);
    cat.close_stdin();
    EXPECT_EQ(cat.stdin_fd(), -1);
    EXPECT_EQ(read_to_end(cat.stdout_fd()), "hello\n");
    EXPECT_TRUE(cat.wait().success());

    // run() reads stdin from /dev/null, so cat ends at once.
    auto result = proc::run({.argv = {"sh", "-c", "cat; echo done; echo kept >&2"}});
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(result.err, "kept\n");

    proc::Child quiet = proc::spawn({.argv = {"sh", "-c", "cat; echo gone"},
                                     .stdin_mode = proc::Stdio::Null,
                                     .stdout_mode = proc::Stdio::Null});
    EXPECT_EQ(quiet.stdout_fd(), -1);
    EXPECT_TRUE(quiet.wait().success());

    proc::Child released = proc::spawn({.argv = {"echo", "mine"}, .stdout_mode = proc::Stdio::Pipe});
    const int fd = released.release_stdout();
    EXPECT_EQ(released.stdout_fd(), -1);
    EXPECT_EQ(read_to_end(fd), "mine\n");
    ::close(fd);
    EXPECT_TRUE(released.wait().success());
}

TEST(ProcessSpawn, ExitStatusCodesAndSignals) {
    auto failed = proc::run({.argv = {"sh", "-c", "exit 3"}}).status;
    EXPECT_TRUE(failed.exited);
    EXPECT_EQ(failed.code, 3);
    EXPECT_FALSE(failed.success());

    auto killed = proc::run({.argv = {"sh", "-c", "kill -USR1 $$"}}).status;
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGUSR1);
    EXPECT_FALSE(killed.success());
}

TEST(ProcessSpawn, ChildStartsWithEmptyMaskAndDefaultDispositions) {
    struct SignalState {
        sigset_t mask;
        struct sigaction term;
        struct sigaction pipe;
        SignalState() {
            pthread_sigmask(SIG_SETMASK, nullptr, &mask);
            sigaction(SIGTERM, nullptr, &term);
            sigaction(SIGPIPE, nullptr, &pipe);
        }
        ~SignalState() {
            sigaction(SIGTERM, &term, nullptr);
            sigaction(SIGPIPE, &pipe, nullptr);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
    } saved;
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);

    // The C library keeps its own two real-time signals as it wants them; the standard ones are all clear.
    const auto out = proc::run({.argv = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"}}).out;
    std::istringstream lines(out);
    std::string blocked, ignored;
    ASSERT_TRUE(lines >> blocked >> blocked >> ignored >> ignored) << out;
    const std::uint64_t standard = (1ull << 31) - 1;  // signals 1 to 31
    EXPECT_EQ(std::stoull(blocked, nullptr, 16) & standard, 0u) << out;
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & standard, 0u) << out;
}

TEST(ProcessSignals, ReapedChildIsNeverSignalled) {
    proc::Child child = proc::spawn({.argv = {"true"}, .new_process_group = true});
    const auto status = child.wait();
    EXPECT_TRUE(status.success());
    EXPECT_FALSE(child.signal(SIGTERM));
    EXPECT_FALSE(child.signal_group(SIGTERM));
    EXPECT_EQ(child.wait().exited, status.exited);
    ASSERT_TRUE(child.try_wait().has_value());
    ASSERT_TRUE(child.wait_for(0ms).has_value());
}

TEST(ProcessSignals, WaitForTimesOutThenSignalEndsChild) {
    proc::Child child = proc::spawn({.argv = {"sleep", "1000"}});
    EXPECT_FALSE(child.wait_for(50ms).has_value());
    EXPECT_FALSE(child.try_wait().has_value());
    EXPECT_FALSE(child.signal_group(SIGKILL));  // not a group leader: refused
    EXPECT_TRUE(child.signal(SIGKILL));
    auto status = child.wait_for(60s);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->exited);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ProcessGroups, KillReachesGrandchildThatIgnoresTerm) {
    proc::Child child = proc::spawn({.argv = {"sh", "-c", "trap '' TERM; sleep 1000 & echo $!; wait"},
                                     .stdout_mode = proc::Stdio::Pipe,
                                     .new_process_group = true});
    EXPECT_EQ(proc::process_group(child.pid()), child.pid());
    const pid_t grandchild = std::stoi(read_line(child.stdout_fd()));
    EXPECT_EQ(proc::process_group(grandchild), child.pid());

    EXPECT_TRUE(child.signal_group(SIGTERM));
    EXPECT_FALSE(child.wait_for(200ms).has_value());  // TERM is ignored by both

    EXPECT_TRUE(child.signal_group(SIGKILL));
    const auto status = child.wait();
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_TRUE(ends(grandchild));
}

TEST(ProcessGroups, MovedChildKeepsOwnership) {
    proc::Child first = proc::spawn({.argv = {"sleep", "1000"}, .stdout_mode = proc::Stdio::Pipe,
                                     .new_process_group = true});
    const pid_t pid = first.pid();
    proc::Child second = std::move(first);
    EXPECT_EQ(first.pid(), -1);
    EXPECT_EQ(first.stdout_fd(), -1);
    EXPECT_FALSE(first.signal(SIGKILL));
    EXPECT_EQ(second.pid(), pid);
    EXPECT_GE(second.stdout_fd(), 0);

    proc::Child done = proc::spawn({.argv = {"true"}});
    done.wait();
    done = std::move(second);  // the finished child is dropped, the running one taken over
    EXPECT_EQ(done.pid(), pid);
    EXPECT_TRUE(done.signal_group(SIGKILL));
    EXPECT_EQ(done.wait().signal, SIGKILL);
}

TEST(ProcessRun, CollectsLargeOutputOfBothStreams) {
    // stderr is filled first: reading stdout to its end before stderr would deadlock.
    auto result = proc::run({.argv = {"sh", "-c", "seq 1 300000 >&2; seq 1 600000; seq 300001 400000 >&2"}});
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.out.size(), numbers(1, 600000).size());
    EXPECT_TRUE(result.out == numbers(1, 600000));
    EXPECT_TRUE(result.err == numbers(1, 400000));
}

TEST(ProcessRun, FinishesWithinTimeout) {
    auto result = proc::run({.argv = {"echo", "hi"}}, 60s);
    EXPECT_TRUE(result.status.success());
    EXPECT_EQ(result.out, "hi\n");
}

TEST(ProcessRun, TimeoutKillsTheWholeGroup) {
    const char* scripts[] = {
        "trap '' TERM; sleep 1000 & echo $! > \"$1\"; wait",  // leader runs over
        "sleep 1000 & echo $! > \"$1\"",                       // leader exits, grandchild holds the pipes
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        TempDir tmp;
        const auto pid_file = tmp / "pid";
        try {
            proc::run({.argv = {"sh", "-c", script, "sh", pid_file.string()}}, 2s);
            ADD_FAILURE() << "finished";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::timed_out);
            EXPECT_NE(std::string(e.what()).find("command timed out: sh"), std::string::npos) << e.what();
        }
        ASSERT_TRUE(std::filesystem::exists(pid_file));
        EXPECT_TRUE(ends(std::stoi(platform::fs::read_file(pid_file))));
    }
}

TEST(ProcessPipeWrite, AGoneReaderGivesEpipeAndTheProcessLivesOn) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    EXPECT_EQ(proc::write_all_to_pipe(fds[1], "line\n"), EPIPE);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the signal is consumed, not left for later";
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's mask is as before";
    ::close(fds[1]);

    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(proc::write_all_to_pipe(fds[1], "abc"), 0);
    char buffer[4] = {};
    EXPECT_EQ(::read(fds[0], buffer, 3), 3);
    EXPECT_STREQ(buffer, "abc");
    ::close(fds[0]);
    ::close(fds[1]);
}
