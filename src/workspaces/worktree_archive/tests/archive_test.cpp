#include "src/workspaces/worktree_archive/archive.h"
#include "src/workspaces/worktree_archive/moves.h"
#include "src/workspaces/worktree_archive/script.h"
#include "src/workspaces/worktree_archive/tests/archive_test_support.h"

#include "src/workspaces/worktree/markers.h"

#include <thread>

namespace klavora::worktree_archive {
namespace {

using namespace worktree;

using db::test_support::error_of;
using test_support::git;
using test_support::read;
using test_support::ref_exists;
using test_support::write;

struct Archive : test_support::ArchiveTest {
    stdfs::path wt;
    Archive() { wt = prepared("w1", "tokyo"); }
    ArchiveOutcome capture(bool discard = false) {
        return archive_capture_for_workspace(t.db, "w1", repo, "local_git", discard, account);
    }
};

TEST_F(Archive, CaptureThenTeardownKeepsWorkAndRemovesTheWorktree) {
    write(wt / "README", "changed\n");
    write(wt / "notes" / "draft.txt", "untracked\n");
    write(wt / ".context" / "plan.md", "plan\n");
    auto head = git(wt, {"rev-parse", "HEAD"});

    auto out = capture();
    EXPECT_EQ(out.branch, "tokyo");
    EXPECT_EQ(out.head_commit, head);
    EXPECT_EQ(out.worktree_path, wt.string());
    EXPECT_EQ(out.context_path, (data() / "archived-contexts" / "w1").string());
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
    EXPECT_EQ(git(repo, {"rev-parse", "refs/klavora-archive-heads/w1"}), head);
    EXPECT_EQ(read(wt / "README"), "changed\n");  // the capture changes no file

    // Written after the capture (by the archive script, say): no checkpoint holds it.
    write(wt / "late" / "clip.mov", "late\n");
    archive_teardown_for_workspace(t.db, "w1", repo, "local_git", account);
    EXPECT_FALSE(stdfs::exists(wt));
    EXPECT_EQ(git(repo, {"worktree", "list", "--porcelain"}).find("tokyo"), std::string::npos);
    EXPECT_EQ(read(data() / "archived-contexts" / "w1" / "plan.md"), "plan\n");
    EXPECT_EQ(read(data() / "archived-media" / "w1" / "late" / "clip.mov"), "late\n");
    EXPECT_FALSE(stdfs::exists(data() / "archived-media" / "w1" / "notes"));  // the checkpoint holds it
    EXPECT_EQ(git(repo, {"branch", "--list", "tokyo"}), "  tokyo");
}

TEST_F(Archive, FolderProjectsAndMissingWorktreesGiveTheEmptyOutcome) {
    auto empty = [](const ArchiveOutcome& o) { return !o.branch && !o.head_commit && !o.worktree_path && !o.context_path; };
    EXPECT_TRUE(empty(archive_capture_for_workspace(t.db, "w1", repo, "folder", false, account)));
    EXPECT_TRUE(empty(archive_capture_for_workspace(t.db, "nobody", repo, "local_git", false, account)));
    EXPECT_TRUE(empty(archive_capture_for_workspace(t.db, "w1", t.tmp / "missing", "local_git", false, account)));
    archive_teardown_for_workspace(t.db, "w1", repo, "folder", account);
    EXPECT_TRUE(stdfs::exists(wt / "README"));
    EXPECT_FALSE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
}

TEST_F(Archive, MergeInProgressNeedsTheDiscardFlag) {
    start_merge(wt);
    auto merge_head = git(wt, {"rev-parse", "--git-path", "MERGE_HEAD"});
    auto merge_head_path = stdfs::path(merge_head).is_absolute() ? stdfs::path(merge_head) : wt / merge_head;
    ASSERT_TRUE(stdfs::exists(merge_head_path));

    EXPECT_EQ(error_of([&] { capture(); }),
              "archive_git_busy: a git operation (merge, rebase, cherry-pick, or revert) is in progress");
    EXPECT_TRUE(stdfs::exists(merge_head_path));

    auto out = capture(true);
    EXPECT_FALSE(stdfs::exists(merge_head_path));
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
    EXPECT_EQ(out.branch, "tokyo");
}

TEST_F(Archive, UnresolvedConflictsAreStagedAndSaved) {
    write(wt / "README", "mine\n");
    git(wt, {"stash", "-q"});
    write(wt / "README", "theirs\n");
    git(wt, {"commit", "-q", "-am", "theirs"});
    auto pop = platform::process::run({.argv = {"git", "-C", wt.string(), "stash", "pop"},
                                       .stdin_mode = platform::process::Stdio::Null});
    ASSERT_FALSE(pop.status.success());
    ASSERT_FALSE(git(wt, {"diff", "--name-only", "--diff-filter=U"}).empty());

    auto out = capture();
    EXPECT_TRUE(out.head_commit);
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
    EXPECT_TRUE(git(wt, {"diff", "--name-only", "--diff-filter=U"}).empty());
}

TEST_F(Archive, ADetachedHeadArchivesAsHEAD) {
    git(wt, {"checkout", "-q", "--detach"});
    auto out = capture();
    EXPECT_EQ(out.branch, "HEAD");
    EXPECT_EQ(out.head_commit, git(repo, {"rev-parse", "main"}));
}

TEST_F(Archive, StagingWithoutUnmergedPathsFails) {
    EXPECT_FALSE(stage_unmerged_paths(wt));
    EXPECT_FALSE(stage_unmerged_paths(t.tmp / "not-a-repo"));
}

TEST_F(Archive, AnOccupiedParkingFolderKeepsTheWorktree) {
    capture();
    write(data() / "archived-media" / "w1" / "old.txt", "old\n");
    write(wt / "late.txt", "late\n");
    write(wt / ".context" / "plan.md", "plan\n");
    archive_teardown_for_workspace(t.db, "w1", repo, "local_git", account);
    EXPECT_EQ(read(wt / "late.txt"), "late\n");
    EXPECT_EQ(read(wt / ".context" / "plan.md"), "plan\n");
    EXPECT_FALSE(stdfs::exists(data() / "archived-contexts" / "w1"));
}

TEST_F(Archive, ParkingRules) {
    write(wt / "a" / "b.txt", "b\n");
    stdfs::create_directories(t.tmp / "outside");
    write(t.tmp / "outside" / "secret.txt", "s\n");
    stdfs::create_symlink(t.tmp / "outside", wt / "link");
    struct Case {
        std::string id;
        std::vector<std::string> paths;
        std::string error;  // empty: parks
    } cases[] = {
        {"../x", {"a/b.txt"}, "unexpected workspace id \"../x\""},
        {"w1", {"../escape"}, "unexpected path from git ls-files: ../escape"},
        {"w2", {"link/secret.txt"}, "inspect link/secret.txt: the path passes through a symbolic link"},
        {"w3", {"gone.txt", "a/b.txt"}, ""},
    };
    for (const auto& c : cases) {
        std::string err;
        std::size_t n = 0;
        try {
            n = park_files(wt, c.id, c.paths);
        } catch (const std::runtime_error& e) {
            err = e.what();
        }
        EXPECT_EQ(err, c.error) << c.id;
        if (c.error.empty()) {
            EXPECT_EQ(n, 1u);
        }
    }
    EXPECT_EQ(read(data() / "archived-media" / "w3" / "a" / "b.txt"), "b\n");
    EXPECT_EQ(read(t.tmp / "outside" / "secret.txt"), "s\n");
    EXPECT_NE(std::string(error_of([&] {
                  try {
                      park_files(wt, "w3", {"a"});
                  } catch (const std::runtime_error& e) {
                      throw AppError::other(e.what());
                  }
              })).find("still holds files from an earlier archive"),
              std::string::npos);
}

TEST_F(Archive, DeletingTheBranchSparesTheDefault) {
    git(repo, {"branch", "extra"});
    delete_branch_on_archive(repo, "main", std::string("main"));
    delete_branch_on_archive(repo, "extra", std::string("main"));
    delete_branch_on_archive(repo, "HEAD", std::string("main"));  // refused by git, only logged
    delete_branch_on_archive(repo, "", std::nullopt);
    EXPECT_EQ(git(repo, {"branch", "--list", "main"}), "* main");
    EXPECT_EQ(git(repo, {"branch", "--list", "extra"}), "");
}

TEST_F(Archive, RenameNeverReplaces) {
    write(t.tmp / "a", "a\n");
    write(t.tmp / "b", "b\n");
    EXPECT_EQ(rename_no_replace(t.tmp / "a", t.tmp / "b"), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(read(t.tmp / "b"), "b\n");
    EXPECT_FALSE(rename_no_replace(t.tmp / "a", t.tmp / "c"));
    EXPECT_EQ(read(t.tmp / "c"), "a\n");
}

struct ArchiveScript : ::testing::Test {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    ArchiveScript() { env.set("HOME", tmp.path().string()); }
};

TEST_F(ArchiveScript, RunsInTheWorktreeWithTheEnvironment) {
    env.set("ZDOTDIR", "/somewhere");
    env.set("KLAVORA_INHERITED", "from-parent");
    ArchiveScriptOptions o;
    o.shell = "/bin/bash";
    o.shell_env = [] { return ScriptEnv{{"FROM_SHELL", "shell"}, {"KLAVORA_WORKSPACE_NAME", "shell"}}; };
    run_archive_script(tmp.path(),
                       "printf '%s|%s|%s|%s|%s' \"$PWD\" \"$KLAVORA_INHERITED\" \"$FROM_SHELL\" "
                       "\"$KLAVORA_WORKSPACE_NAME\" \"${ZDOTDIR-unset}\" > out.txt; exit 3",
                       {{"KLAVORA_WORKSPACE_NAME", "Tokyo"}}, o);
    EXPECT_EQ(read(tmp / "out.txt"), stdfs::canonical(tmp.path()).string() + "|from-parent|shell|Tokyo|unset");
}

TEST_F(ArchiveScript, TimeOutKillsTheWholeGroup) {
    ArchiveScriptOptions o;
    o.shell = "/bin/bash";
    o.limit = std::chrono::milliseconds(1500);
    run_archive_script(tmp.path(), "sleep 30 & echo $! > child.pid; wait", {}, o);
    auto pid = std::stoi(read(tmp / "child.pid"));
    // Killed with the group: gone, or a zombie until its new parent reaps it.
    auto gone = [pid] {
        std::string stat;
        try {
            stat = read(stdfs::path("/proc") / std::to_string(pid) / "stat");
        } catch (const std::exception&) {
            return true;
        }
        return stat.find(") Z") != std::string::npos;
    };
    for (int i = 0; i < 500 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone());
}

TEST_F(ArchiveScript, AMissingShellIsOnlyLogged) {
    ArchiveScriptOptions o;
    o.shell = (tmp / "no-such-shell").string();
    run_archive_script(tmp.path(), "true", {}, o);
    SUCCEED();
}

}  // namespace
}  // namespace klavora::worktree_archive
