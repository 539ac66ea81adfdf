#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/workspaces/checkpointer/save.h"

#include "src/workspaces/checkpointer/tests/git_fixture.h"
#include "testsupport/child_test.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {
namespace {

using namespace std::chrono_literals;
using test_support::git;
using test_support::read_file;
using test_support::trimmed;
using test_support::write_file;

class CheckpointSaveTest : public test_support::RepoTest {
protected:
    SaveResult save_now(const std::string& id, bool replace = false, const fs::path* where = nullptr) {
        runner::GitBudget budget;
        return save(where ? *where : repo, id, replace, budget);
    }
    Checkpoint read(const std::string& id) {
        auto cp = read_checkpoint(repo, id);
        EXPECT_TRUE(cp) << id;
        return cp.value_or(Checkpoint{});
    }
    // "path" entries of a tree, recursively.
    std::string tree_files(const std::string& tree) {
        return git(repo, {"ls-tree", "-r", "--name-only", tree});
    }
    std::string show(const std::string& tree, const std::string& path) {
        return git(repo, {"cat-file", "blob", tree + ":" + path});
    }

};

TEST_F(CheckpointSaveTest, RecordsStagedStateAndWorkingFilesWithoutTouchingTheWorkspace) {
    write_file(repo / "tracked.txt", "staged\n");
    git(repo, {"add", "tracked.txt"});
    write_file(repo / "tracked.txt", "working\n");
    write_file(repo / "notes/new.txt", "untracked\n");
    write_file(repo / "media/clip.mov", "excluded by default\n");
    write_file(repo / ".gitignore", "*.log\n");
    write_file(repo / "build.log", "ignored\n");
    write_file(repo / ".context/restore-kept/old/x", "kept aside\n");
    const std::string index_before = read_file(repo / ".git/index");
    const std::string status_before = git(repo, {"status", "--porcelain"});

    ASSERT_EQ(save_now("chat/1").kind, SaveResult::Kind::Saved);

    EXPECT_EQ(read_file(repo / ".git/index"), index_before);
    EXPECT_EQ(git(repo, {"status", "--porcelain"}), status_before);
    const Checkpoint cp = read("chat/1");
    EXPECT_EQ(cp.head, trimmed(git(repo, {"rev-parse", "HEAD"})));
    EXPECT_EQ(show(cp.index_tree, "tracked.txt"), "staged\n");
    EXPECT_EQ(show(cp.worktree_tree, "tracked.txt"), "working\n");
    EXPECT_EQ(tree_files(cp.worktree_tree), ".gitignore\nnotes/new.txt\ntracked.txt\n");
    EXPECT_EQ(cp.excludes, std::vector<std::string>{"media"});

    // Commits: checkpoint -> (HEAD, index commit); author fixed; ref reflog message.
    const std::string commit = trimmed(git(repo, {"rev-parse", ref_for("chat/1")}));
    const auto parents = output_lines(trimmed(git(repo, {"rev-list", "--parents", "-n1", commit})));
    EXPECT_EQ(split_on(parents[0], ' ').size(), 3u);
    EXPECT_EQ(trimmed(git(repo, {"log", "-1", "--format=%an <%ae>|%cn", commit})),
              "Klavora <checkpoints@klavora.invalid>|Klavora");
    EXPECT_EQ(trimmed(git(repo, {"log", "-1", "--format=%B", commit + "^2"})), "Klavora-Checkpoint-Index: 1\nId: chat/1");
    const std::string message = git(repo, {"log", "-1", "--format=%B", commit});
    EXPECT_TRUE(message.starts_with("Klavora-Checkpoint: 1\nId: chat/1\nHead: ")) << message;
    EXPECT_TRUE(message.find("\nExclude: media\n") != std::string::npos) << message;
    const std::string recent = read_file(repo / ".git/klavora-checkpoint-recent");
    EXPECT_EQ(recent, commit + "\n");
    EXPECT_TRUE(fs::is_empty(repo / ".git/klavora-checkpoint-tmp"));  // scratch folder removed
}

TEST_F(CheckpointSaveTest, BeforeTheFirstCommitHeadIsNone) {
    const auto empty = tmp / "empty";
    test_support::make_repo(empty, false);
    write_file(empty / "a.txt", "a");
    ASSERT_EQ(save_now("c", false, &empty).kind, SaveResult::Kind::Saved);
    const auto cp = read_checkpoint(empty, "c");
    ASSERT_TRUE(cp);
    EXPECT_FALSE(cp->head);
    const std::string commit = trimmed(git(empty, {"rev-parse", ref_for("c")}));
    EXPECT_EQ(trimmed(git(empty, {"rev-list", "--parents", "-n1", commit})).size(), 2 * 40 + 1);  // one parent
    EXPECT_EQ(trimmed(git(empty, {"rev-list", "--parents", "-n1", commit + "^"})).size(), 40u);   // none
}

TEST_F(CheckpointSaveTest, ExistingIdIsRefusedUnlessReplaced) {
    ASSERT_EQ(save_now("c").kind, SaveResult::Kind::Saved);
    const std::string first = trimmed(git(repo, {"rev-parse", ref_for("c")}));
    const auto again = save_now("c");
    EXPECT_EQ(again.kind, SaveResult::Kind::Refused);
    EXPECT_EQ(again.message, "checkpoint 'c' already exists");
    write_file(repo / "tracked.txt", "changed\n");
    ASSERT_EQ(save_now("c", true).kind, SaveResult::Kind::Saved);
    EXPECT_NE(trimmed(git(repo, {"rev-parse", ref_for("c")})), first);
}

TEST_F(CheckpointSaveTest, GuardsComeBeforeAnyWork) {
    const auto invalid = save_now("a b");
    EXPECT_EQ(invalid.kind, SaveResult::Kind::Refused);
    EXPECT_EQ(invalid.message, "invalid checkpoint id \"a b\"");
    fs::create_directories(tmp / "plain");
    const fs::path plain = tmp / "plain";
    EXPECT_EQ(save_now("c", false, &plain).kind, SaveResult::Kind::NotRepo);
    fs::create_directories(repo / "sub");
    const fs::path sub = repo / "sub";
    EXPECT_TRUE(save_now("c", false, &sub).message.starts_with("repository root "));

    write_file(repo / (".git/klavora-restores/" + std::to_string(::getpid()) + "-" + *identity_token(::getpid())), "");
    EXPECT_EQ(save_now("c").message, "a restore is running in this workspace");
    fs::remove_all(repo / ".git/klavora-restores");

    write_file(repo / ".git/MERGE_HEAD", trimmed(git(repo, {"rev-parse", "HEAD"})));
    const auto busy = save_now("c");
    EXPECT_EQ(busy.kind, SaveResult::Kind::Busy);
    EXPECT_EQ(busy.operation, OperationKind::Merge);
    EXPECT_FALSE(read_checkpoint(repo, "c"));
}

TEST_F(CheckpointSaveTest, ConflictsWithoutAMarkerAreUnmerged) {
    git(repo, {"checkout", "-q", "-b", "other"});
    write_file(repo / "tracked.txt", "other\n");
    git(repo, {"commit", "-q", "-am", "other"});
    git(repo, {"checkout", "-q", "main"});
    write_file(repo / "tracked.txt", "main\n");
    git(repo, {"commit", "-q", "-am", "main"});
    EXPECT_THROW(git(repo, {"merge", "-q", "other"}), std::runtime_error);
    fs::remove(repo / ".git/MERGE_HEAD");
    EXPECT_EQ(save_now("c").kind, SaveResult::Kind::Unmerged);
}

TEST_F(CheckpointSaveTest, LargeFilesAreRecordedInsteadOfStored) {
    const auto sized = [&](const std::string& name, std::uintmax_t size) {
        write_file(repo / name, "");
        fs::resize_file(repo / name, size);
    };
    sized("exact.bin", kLargeFileLimit);
    sized("big take [1].bin", kLargeFileLimit + 1);
    sized("bad\x01name.bin", kLargeFileLimit + 1);  // no record possible: stored like a small file
    ASSERT_EQ(save_now("c").kind, SaveResult::Kind::Saved);
    const Checkpoint cp = read("c");
    EXPECT_EQ(cp.large, std::vector<std::string>{"big take [1].bin"});
    EXPECT_EQ(tree_files(cp.worktree_tree), "\"bad\\001name.bin\"\nexact.bin\ntracked.txt\n");
    EXPECT_EQ(skipped_paths(repo, "c"), std::vector<std::string>{"big take [1].bin"});
}

// Root reads every file; as root the test runs again without the capabilities that override
// file permissions, so the files are as unreadable as they are for anyone else.
TEST_F(CheckpointSaveTest, UnreadableFilesAreLeftOutAndTheSaveSucceeds) {
    if (::geteuid() == 0 && testsupport::child_setting("KLAVORA_TEST_WITHOUT_DAC").empty()) {
        auto child = testsupport::run_test_in_child(
            "CheckpointSaveTest.UnreadableFilesAreLeftOutAndTheSaveSucceeds", {{"KLAVORA_TEST_WITHOUT_DAC", "1"}},
            {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"});
        EXPECT_TRUE(child.passed()) << child.output.out << child.output.err;
        return;
    }
    write_file(repo / "probe.txt", "p");
    fs::permissions(repo / "probe.txt", fs::perms::none);
    ASSERT_FALSE(std::ifstream(repo / "probe.txt").is_open()) << "this process still reads every file";
    fs::remove(repo / "probe.txt");
    write_file(repo / "secret.txt", "s");
    write_file(repo / "ok.txt", "o");
    fs::permissions(repo / "secret.txt", fs::perms::none);
    write_file(repo / "tracked.txt", "changed\n");
    fs::permissions(repo / "tracked.txt", fs::perms::none);
    ASSERT_EQ(save_now("c").kind, SaveResult::Kind::Saved);
    const Checkpoint cp = read("c");
    EXPECT_EQ(cp.large, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(show(cp.worktree_tree, "tracked.txt"), "one\n");
    EXPECT_EQ(tree_files(cp.worktree_tree), "ok.txt\ntracked.txt\n");
}

TEST_F(CheckpointSaveTest, RecentListKeepsTheLast64UniqueIds) {
    Layout layout{};
    layout.recent = tmp / "recent";
    layout.tmp = tmp.path();
    std::vector<std::string> ids;
    for (int i = 0; i < 65; ++i) ids.push_back(fmt::format("{:040x}", i));
    write_file(layout.recent, "garbage\n" + ids[1] + "\r\n");
    for (const auto& id : ids) note_recent(layout, id);
    note_recent(layout, ids[10]);  // moves to the end
    std::string expected;
    for (int i = 1; i < 65; ++i)
        if (i != 10) expected += ids[i] + "\n";
    expected += ids[10] + "\n";
    EXPECT_EQ(read_file(layout.recent), expected);
}

TEST_F(CheckpointSaveTest, SpentBudgetEndsWithTimedOut) {
    runner::GitBudget budget;
    budget.cancel();
    EXPECT_EQ(save(repo, "c", false, budget).kind, SaveResult::Kind::TimedOut);
}

class CheckpointServiceTest : public CheckpointSaveTest {
protected:
    void SetUp() override {
        CheckpointSaveTest::SetUp();
        log.emplace(tmp / "log.jsonl");
    }
    void TearDown() override { log.reset(); }
    std::optional<test_support::LogCapture> log;
};

TEST_F(CheckpointServiceTest, SaveReducesTheStoreResult) {
    EXPECT_EQ(checkpointer::save(repo, "c", false), SaveOutcome::Created);
    EXPECT_EQ(checkpointer::save(repo, "c", false), SaveOutcome::Skipped);
    fs::create_directories(repo / ".git/rebase-merge");
    EXPECT_EQ(checkpointer::save(repo, "d", true), SaveOutcome::GitBusy);
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"WARN checkpointer save 'c' refused: checkpoint 'c' already exists",
                                                      "INFO checkpointer save 'd' skipped: rebase in progress"}));
    EXPECT_EQ(outcome_word(SaveOutcome::UnresolvedConflicts), "unresolved_conflicts");
}

TEST_F(CheckpointServiceTest, HungGitHookIsStoppedAtTheLimit) {
    // update-ref runs the reference-transaction hook; this one hangs with a child of its own.
    write_file(repo / ".git/hooks/reference-transaction",
               "#!/bin/sh\necho $$ > '" + (tmp / "hook.pid").string() + "'\nsleep 60 &\nwait\n");
    fs::permissions(repo / ".git/hooks/reference-transaction", fs::perms::owner_all);
    EXPECT_EQ(checkpointer::save_within(repo, "c", false, 2s, 6s), SaveOutcome::Skipped);
    EXPECT_EQ(log->lines(), std::vector<std::string>{"WARN checkpointer save 'c' exceeded 2s; skipped"});
    const auto hook_pid = static_cast<pid_t>(std::stol(read_file(tmp / "hook.pid")));
    bool gone = false;
    for (int i = 0; i < 400 && !gone; ++i) {
        gone = ::kill(hook_pid, 0) != 0 && errno == ESRCH;
        if (!gone) std::this_thread::sleep_for(25ms);
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(read_checkpoint(repo, "c"));
}

TEST_F(CheckpointServiceTest, ReportLogsWhatTheUserShouldKnow) {
    using R = RestoreResult;
    using K = RestoreReport::Kind;
    struct Case {
        R result;
        K kind;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {R::restored(".context/restore-kept/x"), K::Restored, ".context/restore-kept/x"},
        {R::restored(), K::Restored, std::nullopt},
        {R::busy(OperationKind::Revert), K::GitBusy, std::nullopt},
        {R::ref_not_found(), K::RefNotFound, std::nullopt},
        {R::not_repo(), K::Skipped, std::nullopt},
        {R::skipped("why"), K::Skipped, std::nullopt},
        {R::failed("bad; nothing was restored"), K::Failed, "bad; nothing was restored"},
    };
    for (const auto& c : cases) {
        const RestoreReport r = report("restore", "c1", c.result);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.text, c.text);
    }
    EXPECT_EQ(log->lines(), (std::vector<std::string>{
                                "WARN checkpoint restore 'c1': kept files no checkpoint holds in .context/restore-kept/x",
                                "INFO checkpoint restore 'c1': revert in progress",
                                "WARN checkpoint restore 'c1' skipped: why",
                                "WARN checkpoint restore 'c1' failed: bad; nothing was restored"}));
}

}  // namespace
}  // namespace klavora::checkpointer::snapshot
