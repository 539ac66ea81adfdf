#include "src/workspaces/checkpointer/runner.h"

#include "src/workspaces/checkpointer/tests/git_fixture.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace klavora::checkpointer::runner {
namespace {

using namespace std::chrono_literals;
using test_support::fake_git;
using test_support::make_repo;

// Each test runs in its own process, so the process-wide choice of git executable starts fresh.
class GitRunnerTest : public test_support::RepoTest {
protected:
    // Puts a scripted git first on the search path. It answers --exec-path with a failure, so
    // plain "git" (the script) is what the runner starts.
    void use_fake_git(const std::string& body) {
        fake_git(tmp / "bin", "if [ \"$1\" = --exec-path ]; then exit 1; fi\n" + body);
        env.set("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    }
};

GitError run_error(const Git& git, const std::vector<std::string>& args) {
    try {
        git.output(args);
    } catch (const GitError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a GitError";
    return GitError::timed_out();
}

TEST_F(GitRunnerTest, RunsRealGitAndFeedsStandardInput) {
    GitBudget budget;
    Git git(repo, budget);
    EXPECT_EQ(test_support::trimmed(git.output({"rev-parse", "--is-inside-work-tree"})), "true");
    // Several megabytes in and out at once must not deadlock the pipes.
    const std::string big(6 * 1024 * 1024, 'x');
    const std::string blob = git.output_with_stdin({"hash-object", "-w", "--stdin"}, big);
    EXPECT_EQ(git.output({"cat-file", "blob", test_support::trimmed(blob)}), big);
}

TEST_F(GitRunnerTest, FailedShowsOnlyTheFirstThreeArguments) {
    GitBudget budget;
    const GitError e = run_error(Git(repo, budget), {"rev-parse", "--verify", "--quiet", "no-such-ref"});
    EXPECT_EQ(e.kind(), GitError::Kind::Failed);
    EXPECT_EQ(e.command(), "rev-parse --verify --quiet");
    EXPECT_EQ(e.text(), "git rev-parse --verify --quiet failed (exit 1): ");
}

TEST_F(GitRunnerTest, FailedTrimsStderrInTheTextOnly) {
    GitBudget budget;
    use_fake_git("printf '\\n\\n  it broke  \\n\\n' >&2; exit 3");
    const GitError f = run_error(Git(repo, budget), {"a", "b", "c", "d"});
    EXPECT_EQ(f.text(), "git a b c failed (exit 3): it broke");
    EXPECT_EQ(f.stderr_text(), "\n\n  it broke  \n\n");
    EXPECT_EQ(f.code(), 3);
}

TEST_F(GitRunnerTest, GitKilledBySignalReadsSignalInsteadOfExitCode) {
    use_fake_git("kill -KILL $$");
    GitBudget budget;
    const GitError e = run_error(Git(repo, budget), {"status"});
    EXPECT_EQ(e.text(), "git status failed (exit signal): ");
    EXPECT_FALSE(e.code().has_value());
}

TEST_F(GitRunnerTest, SpentBudgetStartsNothing) {
    GitBudget past{.deadline = Clock::now() - 1s};
    GitBudget cancelled;
    cancelled.cancel();
    for (const GitBudget* budget : {&past, &cancelled}) {
        int spawned = 0;
        const Git git = Git(repo, *budget).on_spawn([&](std::uint32_t) { ++spawned; });
        const GitError e = run_error(git, {"status"});
        EXPECT_TRUE(e.is_timed_out());
        EXPECT_EQ(e.text(), "git ran out of time");
        EXPECT_EQ(spawned, 0);
    }
}

TEST_F(GitRunnerTest, AmbientRepositoryVariablesNeverReachGit) {
    const auto other = tmp / "other";
    make_repo(other);
    env.set("GIT_DIR", (other / ".git").string()).set("GIT_WORK_TREE", other.string());
    GitBudget budget;
    const std::string top = test_support::trimmed(Git(repo, budget).output({"rev-parse", "--show-toplevel"}));
    EXPECT_EQ(std::filesystem::path(top), std::filesystem::canonical(repo));
}

TEST_F(GitRunnerTest, ExtraEnvironmentOverridesIndexFile) {
    GitBudget budget;
    const Git with_index = Git(repo, budget).with_index(tmp / "scratch-index");
    EXPECT_EQ(test_support::trimmed(with_index.output({"rev-parse", "--git-path", "index"})), (tmp / "scratch-index").string());
    const Git both = with_index.env("GIT_INDEX_FILE", (tmp / "winner").string());
    EXPECT_EQ(test_support::trimmed(both.output({"rev-parse", "--git-path", "index"})), (tmp / "winner").string());
    // The value it was copied from is unchanged.
    EXPECT_EQ(test_support::trimmed(with_index.output({"rev-parse", "--git-path", "index"})), (tmp / "scratch-index").string());
}

TEST_F(GitRunnerTest, ConfigOverridesFollowTheFixedOneInOrder) {
    use_fake_git("for a in \"$@\"; do printf '%s\\n' \"$a\"; done");
    GitBudget budget;
    const std::string out = Git(repo, budget).config("a.b=1").config("c.d=2").output({"x"});
    EXPECT_EQ(out, "-C\n" + repo.string() + "\n-c\ncore.quotePath=false\n-c\na.b=1\n-c\nc.d=2\nx\n");
}

TEST_F(GitRunnerTest, MissingGitIsASpawnError) {
    env.set("PATH", (tmp / "empty").string());
    GitBudget budget;
    const GitError e = run_error(Git(repo, budget), {"status"});
    EXPECT_EQ(e.kind(), GitError::Kind::Spawn);
    EXPECT_EQ(e.text(), "could not run git: No such file or directory");
}

TEST_F(GitRunnerTest, BackgroundProcessHoldingStdoutOpenFailsTheCommand) {
    use_fake_git("sleep 6 &\nexit 0");
    GitBudget budget;
    std::uint32_t pid = 0;
    const Git git = Git(repo, budget).on_spawn([&](std::uint32_t p) { pid = p; });
    const GitError e = run_error(git, {"status"});
    ::killpg(static_cast<pid_t>(pid), SIGKILL);  // the left-over sleep
    EXPECT_EQ(e.kind(), GitError::Kind::Failed);
    EXPECT_EQ(e.stderr_text(), "output pipe did not close");
    EXPECT_EQ(e.code(), 0);
}

bool group_gone(pid_t pgid) {
    // The reaper finishes on its own thread; give it a generous while.
    for (int i = 0; i < 400; ++i) {
        if (::killpg(pgid, 0) != 0 && errno == ESRCH) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

TEST_F(GitRunnerTest, CancelStopsTheWholeGroupAndLaterCommandsOnTheBudget) {
    // The child starts a grandchild in the same group; both must go.
    use_fake_git("sleep 60 &\nsleep 60");
    GitBudget budget;
    std::atomic<std::uint32_t> pid{0};
    const Git git = Git(repo, budget).on_spawn([&](std::uint32_t p) { pid = p; });
    std::thread canceller([&] {
        while (pid.load() == 0) std::this_thread::sleep_for(5ms);
        budget.cancel();
    });
    const GitError e = run_error(git, {"status"});
    canceller.join();
    EXPECT_TRUE(e.is_timed_out());
    EXPECT_TRUE(group_gone(static_cast<pid_t>(pid.load())));

    int spawned = 0;
    EXPECT_TRUE(run_error(git.on_spawn([&](std::uint32_t) { ++spawned; }), {"status"}).is_timed_out());
    EXPECT_EQ(spawned, 0);
}

TEST_F(GitRunnerTest, DeadlineKillsAGitThatIgnoresTerm) {
    use_fake_git("trap '' TERM\nsleep 60 &\nwait");
    GitBudget budget = GitBudget::within(200ms);
    std::uint32_t pid = 0;
    const Git git = Git(repo, budget).on_spawn([&](std::uint32_t p) { pid = p; });
    EXPECT_TRUE(run_error(git, {"status"}).is_timed_out());
    EXPECT_TRUE(group_gone(static_cast<pid_t>(pid)));
}

TEST_F(GitRunnerTest, ResolvesTheExecPathGitOnce) {
    const auto exec_dir = tmp / "libexec";
    fake_git(exec_dir, "exec /usr/bin/git \"$@\"");
    fake_git(tmp / "bin", "if [ \"$1\" = --exec-path ]; then echo '" + exec_dir.string() + "'; exit 0; fi\n"
                              "exec /usr/bin/git \"$@\"");
    env.set("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    EXPECT_EQ(program(), std::filesystem::canonical(exec_dir / "git").string());

    // The resolved file vanishes: the next command falls back to plain git and stays there.
    std::filesystem::remove(exec_dir / "git");
    GitBudget budget;
    EXPECT_EQ(test_support::trimmed(Git(repo, budget).output({"rev-parse", "--is-inside-work-tree"})), "true");
    EXPECT_TRUE(uses_plain_git());
    EXPECT_EQ(program(), std::nullopt);
}

TEST_F(GitRunnerTest, ExecPathWithoutAnExecutableGitMeansPlainGit) {
    const auto exec_dir = tmp / "libexec";
    test_support::write_file(exec_dir / "git", "not executable");
    fake_git(tmp / "bin", "if [ \"$1\" = --exec-path ]; then echo '" + exec_dir.string() + "'; exit 0; fi\n"
                              "exec /usr/bin/git \"$@\"");
    env.set("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    EXPECT_EQ(resolve_git_binary(), std::nullopt);
    EXPECT_EQ(program(), std::nullopt);
    GitBudget budget;
    EXPECT_EQ(test_support::trimmed(Git(repo, budget).output({"rev-parse", "--is-inside-work-tree"})), "true");
}

TEST(GitRunnerDescribe, KeepsTheFirstThreeArgumentsLossily) {
    EXPECT_EQ(describe({}), "");
    EXPECT_EQ(describe({"a"}), "a");
    EXPECT_EQ(describe({"a", "b\xff", "c", "d"}), "a b\xEF\xBF\xBD c");
}

}  // namespace
}  // namespace klavora::checkpointer::runner
