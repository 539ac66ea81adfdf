#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree_archive/archive.h"
#include "src/workspaces/worktree_archive/tests/archive_test_support.h"
#include "src/workspaces/worktree_archive/unarchive.h"

#include "src/workspaces/worktree/markers.h"

namespace klavora::worktree_archive {
namespace {

using namespace worktree;

using db::test_support::error_of;
using test_support::git;
using test_support::read;
using test_support::ref_exists;
using test_support::write;

struct Unarchive : test_support::ArchiveTest {
    stdfs::path wt;
    Unarchive() { wt = prepared("w1", "tokyo"); }

    // Capture, store and tear down as the archive command does.
    void archive() {
        auto out = archive_capture_for_workspace(t.db, "w1", repo, "local_git", false, account);
        t.db.workspaces().archive_workspace("w1", out.head_commit, out.branch, out.worktree_path, out.context_path);
        archive_teardown_for_workspace(t.db, "w1", repo, "local_git", account);
    }
    UnarchiveInputs inputs(bool use_new_branch = false, bool force = false) {
        auto w = t.db.workspaces().find_workspace("w1");
        return {"w1", repo, "proj", "local_git", w.archive_branch, w.archive_commit, w.archive_worktree_path,
                w.archive_context_path, use_new_branch, force, account};
    }
};

TEST_F(Unarchive, RoundTripBringsEverythingBack) {
    write(wt / "README", "changed\n");
    write(wt / "staged.txt", "staged\n");
    git(wt, {"add", "staged.txt"});
    write(wt / "notes" / "draft.txt", "untracked\n");
    write(wt / ".context" / "plan.md", "plan\n");
    archive();
    write(data() / "archived-media" / "w1" / "late" / "clip.mov", "late\n");  // as a parking would leave it
    ASSERT_FALSE(stdfs::exists(wt));

    auto info = unarchive_for_workspace(t.db, inputs());
    EXPECT_EQ(info.path, wt.string());
    EXPECT_EQ(info.branch, "tokyo");
    EXPECT_TRUE(info.is_worktree);
    EXPECT_TRUE(info.created);
    EXPECT_EQ(info.copied_file_count, 0u);
    EXPECT_EQ(read(wt / "README"), "changed\n");
    EXPECT_EQ(read(wt / "staged.txt"), "staged\n");
    EXPECT_EQ(git(wt, {"diff", "--cached", "--name-only"}), "staged.txt");
    EXPECT_EQ(read(wt / "notes" / "draft.txt"), "untracked\n");
    EXPECT_EQ(read(wt / ".context" / "plan.md"), "plan\n");
    EXPECT_EQ(read(wt / "late" / "clip.mov"), "late\n");
    EXPECT_EQ(read_workspace_marker(wt), "w1");
    EXPECT_FALSE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
    EXPECT_FALSE(ref_exists(repo, "refs/klavora-archive-heads/w1"));
    EXPECT_FALSE(stdfs::exists(data() / "archived-media" / "w1"));
    EXPECT_FALSE(stdfs::exists(data() / "archived-contexts" / "w1"));
}

TEST_F(Unarchive, AWorktreeThatStayedIsReadopted) {
    write(wt / "README", "changed\n");
    write(wt / ".context" / "plan.md", "plan\n");
    auto out = archive_capture_for_workspace(t.db, "w1", repo, "local_git", false, account);
    t.db.workspaces().archive_workspace("w1", out.head_commit, out.branch, out.worktree_path, out.context_path);
    git(wt, {"checkout", "-q", "--", "README"});  // as if the work had been lost since

    auto info = unarchive_for_workspace(t.db, inputs());
    EXPECT_EQ(stdfs::canonical(info.path), stdfs::canonical(wt));
    EXPECT_TRUE(info.created);
    EXPECT_EQ(info.branch, "tokyo");
    EXPECT_EQ(read(wt / "README"), "changed\n");
    EXPECT_EQ(read(wt / ".context" / "plan.md"), "plan\n");
    EXPECT_FALSE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
}

TEST_F(Unarchive, ArchivedGitDataNeedsGit) {
    write_in_place_marker(*in_place_root(), kWorkspacesKind, "w1");
    test_support::NoGitPath no_git(t.tmp / "empty-bin");
    auto in = inputs();
    in.archived_branch = "tokyo";
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, in); }),
              "This workspace's archived changes need Git to restore, and Git isn't available on this system. "
              "Install Git (your distribution's git package), then unarchive it again.");
}

TEST_F(Unarchive, FolderProjectsComeBackAsTheProjectFolder) {
    auto info = unarchive_for_workspace(t.db, {"w1", repo, "proj", "folder", {}, {}, {}, {}, false, false, account});
    EXPECT_EQ(info.path, repo.string());
    EXPECT_FALSE(info.is_worktree);
    EXPECT_FALSE(info.created);
    EXPECT_TRUE(stdfs::exists(wt));
}

TEST_F(Unarchive, AnOccupiedTargetNeedsForce) {
    archive();
    write(wt / "stray.txt", "stray\n");
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, inputs()); }), "unarchive_path_exists: " + wt.string());
    EXPECT_EQ(read(wt / "stray.txt"), "stray\n");
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").state, "archived");

    auto info = unarchive_for_workspace(t.db, inputs(false, true));
    EXPECT_EQ(info.path, wt.string());
    EXPECT_FALSE(stdfs::exists(wt / "stray.txt"));
    EXPECT_EQ(read(wt / "README"), "hi\n");
}

// A worktree of the project at the target is taken up again only on the archived branch (what a
// stopped archive or unarchive leaves); on any other branch it is someone's work and needs force.
TEST_F(Unarchive, AWorktreeOnAnotherBranchIsNotTakenUp) {
    archive();
    git(repo, {"worktree", "add", "-q", "-b", "elsewhere", "--", wt.string()});
    write(wt / "mine.txt", "mine\n");
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, inputs()); }), "unarchive_path_exists: " + wt.string());
    EXPECT_EQ(read(wt / "mine.txt"), "mine\n");
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").state, "archived");
}

TEST_F(Unarchive, ForceNeverDeletesAFolderOutsideTheWorktreePlaces) {
    archive();
    auto elsewhere = t.tmp / "elsewhere";
    write(elsewhere / "keep.txt", "keep\n");
    auto in = inputs(false, true);
    in.archived_worktree_path = elsewhere.string();
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, in); }), "unarchive_path_exists: " + elsewhere.string());
    EXPECT_EQ(read(elsewhere / "keep.txt"), "keep\n");
}

TEST_F(Unarchive, AnotherWorkspacesFolderGetsANewCity) {
    archive();
    write(wt / "other.txt", "other\n");
    write_workspace_marker(wt, "w2");
    auto info = unarchive_for_workspace(t.db, inputs());
    EXPECT_NE(info.path, wt.string());
    EXPECT_EQ(stdfs::path(info.path).parent_path(), parent());
    EXPECT_EQ(read(wt / "other.txt"), "other\n");
    EXPECT_EQ(info.branch, "tokyo");
}

TEST_F(Unarchive, BranchChoices) {
    auto commit = commit_work(wt);
    archive();

    auto fresh = unarchive_for_workspace(t.db, inputs(true));  // the archived branch stays as it was
    EXPECT_EQ(fresh.branch, "tokyo-v2");
    EXPECT_EQ(git(stdfs::path(fresh.path), {"rev-parse", "HEAD"}), commit);
}

TEST_F(Unarchive, AGoneBranchStartsAtTheArchivedCommitOrTheHeadRef) {
    auto commit = commit_work(wt);
    archive();
    git(repo, {"branch", "-D", "tokyo"});
    auto in = inputs();
    in.archived_commit = std::string(40, '0');  // gone: the head ref still pins the commit
    auto info = unarchive_for_workspace(t.db, in);
    EXPECT_EQ(info.branch, "tokyo");
    EXPECT_EQ(git(wt, {"rev-parse", "HEAD"}), commit);
}

TEST_F(Unarchive, EverythingGoneFails) {
    archive();
    git(repo, {"branch", "-D", "tokyo"});
    git(repo, {"update-ref", "-d", "refs/klavora-archive-heads/w1"});
    auto in = inputs();
    in.archived_commit = std::string(40, '0');
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, in); }),
              "archived branch and commit are no longer available; cannot unarchive");
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
}

TEST_F(Unarchive, ABusyRepositoryKeepsTheCheckpoint) {
    write(wt / "README", "changed\n");
    auto out = archive_capture_for_workspace(t.db, "w1", repo, "local_git", false, account);
    t.db.workspaces().archive_workspace("w1", out.head_commit, out.branch, out.worktree_path, out.context_path);
    git(wt, {"checkout", "-q", "--", "README"});
    start_merge(wt);
    // The worktree is still registered (no teardown ran), so it is re-adopted.
    EXPECT_EQ(error_of([&] { unarchive_for_workspace(t.db, inputs()); }),
              "The workspace's saved changes could not be restored because git is busy (a merge, rebase, "
              "cherry-pick or revert is in progress). It stays archived; unarchive again when that is done.");
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
}

TEST_F(Unarchive, KeptFoldersAreCarriedUnderFreeNames) {
    auto archived = data() / "archived-contexts" / "w1";
    write(archived / "plan.md", "plan\n");
    write(archived / "restore-kept" / "100" / "a.txt", "archived\n");
    write(wt / ".context" / "restore-kept" / "100" / "b.txt", "current\n");
    write(wt / ".context" / "restore-kept" / "200" / "c.txt", "current\n");
    auto kept = (wt / ".context" / "restore-kept" / "100").string();
    auto r = restore_context(wt, "w1", archived.string(), kept);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(r.kept_dir, (wt / ".context" / "restore-kept" / "100-2").string());
    EXPECT_EQ(read(wt / ".context" / "plan.md"), "plan\n");
    EXPECT_EQ(read(wt / ".context" / "restore-kept" / "100" / "a.txt"), "archived\n");
    EXPECT_EQ(read(wt / ".context" / "restore-kept" / "100-2" / "b.txt"), "current\n");
    EXPECT_EQ(read(wt / ".context" / "restore-kept" / "200" / "c.txt"), "current\n");
    EXPECT_FALSE(stdfs::exists(archived));
}

TEST_F(Unarchive, AContextPathOutsideTheArchiveIsIgnored) {
    auto outside = t.tmp / "precious";
    write(outside / "keep.txt", "keep\n");
    std::error_code ec;
    stdfs::remove_all(wt / ".context", ec);
    auto r = restore_context(wt, "w1", outside.string(), std::nullopt);
    EXPECT_FALSE(r.restored);
    EXPECT_EQ(read(outside / "keep.txt"), "keep\n");
}

TEST_F(Unarchive, ParkedFilesMergeWithoutReplacing) {
    auto parked = data() / "archived-media" / "w1";
    write(parked / "README", "parked\n");             // taken in the worktree: set aside
    write(parked / "new" / "clip.mov", "clip\n");     // free: restored
    write(parked / ".DS_Store", "junk\n");
    write(wt / ".DS_Store", "mine\n");
    stdfs::create_directories(parked / "empty" / "deeper");
    restore_parked_files(wt, "w1");
    EXPECT_EQ(read(wt / "README"), "hi\n");
    EXPECT_EQ(read(wt / "new" / "clip.mov"), "clip\n");
    EXPECT_EQ(read(wt / ".DS_Store"), "mine\n");
    EXPECT_FALSE(stdfs::exists(parked));
    std::vector<std::string> aside;
    for (const auto& e : stdfs::directory_iterator(data() / "archived-media")) aside.push_back(e.path().filename());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("w1.unrestored-") && aside[0].ends_with("-0")) << aside[0];
    EXPECT_EQ(read(data() / "archived-media" / aside[0] / "README"), "parked\n");
    EXPECT_FALSE(stdfs::exists(data() / "archived-media" / aside[0] / ".DS_Store"));
}

TEST_F(Unarchive, EmptyParkedFoldersAreRemoved) {
    auto parked = data() / "archived-media" / "w1";
    write(parked / "a" / "b.txt", "b\n");
    stdfs::create_directories(parked / "c" / "d");
    restore_parked_files(wt, "w1");
    EXPECT_EQ(read(wt / "a" / "b.txt"), "b\n");
    EXPECT_FALSE(stdfs::exists(parked));
    EXPECT_TRUE(stdfs::is_directory(wt / "c" / "d"));
}

}  // namespace
}  // namespace klavora::worktree_archive
