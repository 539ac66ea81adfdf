#include "src/workspaces/workspace_changes/file_diff.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/base/error/error.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::workspace_changes {
namespace {

using test_support::GitRepo;
using test_support::numbered_lines;

using db::test_support::error_of;

TEST(FileDiff, TextChangeWithSpacesAndNonAsciiName) {
    GitRepo repo;
    repo.write("docs/ä b.txt", "old\n");
    repo.commit_all();
    repo.write("docs/ä b.txt", "new\n");
    auto diff = file_diff(repo.root, "docs/ä b.txt", "HEAD", "WORKTREE", std::nullopt);
    nlohmann::ordered_json j = diff;
    EXPECT_EQ(j.dump(), R"({"oldText":"old\n","newText":"new\n","status":"modified","isBinary":false,)"
                        R"("oldRef":"HEAD","newRef":"WORKTREE","truncated":false})");
}

TEST(FileDiff, BinaryOnBothSides) {
    GitRepo repo;
    repo.write("img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    repo.commit_all();
    repo.write("img.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDX", 16));
    auto diff = file_diff(repo.root, "img.png", "HEAD", "WORKTREE", std::nullopt);
    EXPECT_TRUE(diff.is_binary);
    EXPECT_FALSE(diff.truncated);
    EXPECT_EQ(diff.status, "modified");
    EXPECT_EQ(diff.old_text, "");
    EXPECT_EQ(diff.new_text, "");
}

TEST(FileDiff, SizeLimits) {
    GitRepo repo;
    // About 400 KiB of short lines.
    std::string text = numbered_lines(1, 34000);
    ASSERT_GT(text.size(), kAlwaysShownBytes);
    repo.write("mid.txt", text);
    repo.write("huge.txt", std::string(kNeverShownBytes + 1, 'x'));
    repo.commit_all();

    std::string few = text;
    few.replace(0, 6, "LINE 1");
    few += "extra 1\nextra 2\n";
    repo.write("mid.txt", few);
    auto small_change = file_diff(repo.root, "mid.txt", "HEAD", "WORKTREE", std::nullopt);
    EXPECT_FALSE(small_change.truncated);
    EXPECT_EQ(small_change.new_text, few);

    repo.write("mid.txt", numbered_lines(100000, 34000));
    auto rewrite = file_diff(repo.root, "mid.txt", "HEAD", "WORKTREE", std::nullopt);
    EXPECT_TRUE(rewrite.truncated);
    EXPECT_EQ(rewrite.old_text, "");
    EXPECT_EQ(rewrite.new_text, "");

    repo.write("huge.txt", "small now\n");
    auto huge = file_diff(repo.root, "huge.txt", "HEAD", "WORKTREE", std::nullopt);
    EXPECT_TRUE(huge.truncated);
    EXPECT_EQ(huge.status, "modified");
}

TEST(FileDiff, SidesAndStatuses) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all();
    repo.git({"checkout", "-q", "-b", "work"});
    repo.write("b.txt", "b\n");
    repo.write("a.txt", "a2\n");
    repo.commit_all();
    repo.git({"update-ref", "refs/klavora-checkpoints/cp", repo.rev("HEAD")});
    repo.write("new.txt", "fresh\n");
    std::filesystem::remove(repo.root / "a.txt");

    auto added = file_diff(repo.root, "new.txt", "BASE", "WORKTREE", std::nullopt);
    EXPECT_EQ(added.status, "added");
    EXPECT_EQ(added.old_ref, repo.rev("main"));
    EXPECT_EQ(added.new_ref, "WORKTREE");
    EXPECT_EQ(added.new_text, "fresh\n");

    auto deleted = file_diff(repo.root, "a.txt", "cp", "WORKTREE", std::nullopt);
    EXPECT_EQ(deleted.status, "deleted");
    EXPECT_EQ(deleted.old_ref, "refs/klavora-checkpoints/cp");
    EXPECT_EQ(deleted.old_text, "a2\n");

    // A checkpoint without a ref, or a file on neither side, is an error, never an empty diff.
    EXPECT_EQ(error_of([&] { file_diff(repo.root, "b.txt", "nope", "WORKTREE", std::nullopt); }),
              "file_diff: no checkpoint or ref \"nope\"");
    EXPECT_EQ(error_of([&] { file_diff(repo.root, "ghost.txt", "HEAD", "WORKTREE", std::nullopt); }),
              "file_diff: ghost.txt is in neither HEAD nor WORKTREE");
    invalidate_change_base(repo.root);
}

TEST(FileDiff, ConflictMarkersCountOnlyForGitsConflicts) {
    GitRepo repo;
    repo.write("g.txt", "plain\n");
    repo.conflicting_merge("f.txt");
    repo.write("g.txt", "<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n");

    EXPECT_EQ(file_diff(repo.root, "f.txt", "HEAD", "WORKTREE", std::nullopt).status, "conflicted");
    EXPECT_EQ(file_diff(repo.root, "g.txt", "HEAD", "WORKTREE", std::nullopt).status, "modified");
}

TEST(FileDiff, PathsLeavingTheWorkspaceAreRefused) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all();
    std::filesystem::create_directory_symlink(repo.tmp.path(), repo.root / "out");
    std::ofstream(repo.tmp / "outside.txt") << "keep me";
    std::filesystem::create_symlink(repo.tmp / "outside.txt", repo.root / "link.txt");
    for (const std::string bad : {"../secret", "/etc/hosts", "a/../../b", "out/outside.txt", ""}) {
        EXPECT_EQ(error_of([&] { file_diff(repo.root, bad, "HEAD", "WORKTREE", std::nullopt); }),
                  "file_diff: path is outside the workspace: " + bad);
        EXPECT_EQ(error_of([&] { revert_file(repo.root, bad); }),
                  "revert_file: path is outside the workspace: " + bad);
    }
    // A link's target is never read; reverting an untracked link removes the link alone.
    EXPECT_EQ(error_of([&] { file_diff(repo.root, "link.txt", "HEAD", "WORKTREE", std::nullopt); }),
              "file_diff: path is outside the workspace: link.txt");
    EXPECT_EQ(revert_file(repo.root, "link.txt"), RevertOutcome::Reverted);
    EXPECT_FALSE(std::filesystem::is_symlink(repo.root / "link.txt"));
    EXPECT_TRUE(std::filesystem::exists(repo.tmp / "outside.txt"));
}

TEST(RevertFile, Outcomes) {
    GitRepo repo;
    repo.write("tracked.txt", "v1\n");
    repo.write("dir/keep", "k\n");
    repo.commit_all();
    repo.write("tracked.txt", "v2\n");
    repo.git({"add", "tracked.txt"});
    repo.write("tracked.txt", "v3\n");
    repo.write("index-only.txt", "i\n");
    repo.git({"add", "index-only.txt"});
    repo.write("untracked.txt", "u\n");
    repo.write("loose/inner.txt", "x\n");

    EXPECT_EQ(revert_file(repo.root, "tracked.txt"), RevertOutcome::Reverted);
    EXPECT_EQ(repo.read("tracked.txt"), "v1\n");
    EXPECT_EQ(repo.git({"status", "--porcelain", "--", "tracked.txt"}), "");

    EXPECT_EQ(revert_file(repo.root, "index-only.txt"), RevertOutcome::Reverted);
    EXPECT_TRUE(std::filesystem::exists(repo.root / "index-only.txt"));
    EXPECT_EQ(repo.git({"ls-files", "--", "index-only.txt"}), "");

    EXPECT_EQ(revert_file(repo.root, "untracked.txt"), RevertOutcome::Reverted);
    EXPECT_FALSE(std::filesystem::exists(repo.root / "untracked.txt"));
    EXPECT_EQ(revert_file(repo.root, "never.txt"), RevertOutcome::NotFound);
    EXPECT_EQ(error_of([&] { revert_file(repo.root, "loose"); }), "revert_file: not a single file: loose");
    EXPECT_EQ(error_of([&] { revert_file(repo.root, "dir"); }), "revert_file: not a single file: dir");
    // A pathspec pattern is only ever a literal name.
    EXPECT_EQ(revert_file(repo.root, "*.txt"), RevertOutcome::NotFound);
    EXPECT_TRUE(std::filesystem::exists(repo.root / "loose/inner.txt"));

    testsupport::TempDir plain;
    std::ofstream(plain / "f") << "x";
    EXPECT_EQ(revert_file(plain.path(), "f"), RevertOutcome::Skipped);
    EXPECT_EQ(outcome_word(RevertOutcome::NotFound), "not_found");
}

}  // namespace
}  // namespace klavora::workspace_changes
