#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/workspaces/checkpointer/hash_cache.h"
#include "src/workspaces/checkpointer/kept_dir.h"
#include "src/workspaces/checkpointer/probes.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/workspaces/checkpointer/restore.h"
#include "src/workspaces/checkpointer/save.h"
#include "src/workspaces/checkpointer/tree_edits.h"

#include "src/workspaces/checkpointer/tests/git_fixture.h"
#include "testsupport/durable_steps.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {
namespace {

using test_support::git;
using test_support::read_file;
using test_support::trimmed;
using test_support::write_file;
using Kind = RestoreResult::Kind;

class CheckpointRestoreTest : public test_support::RepoTest {
protected:
    void save_as(const std::string& id, const fs::path* where = nullptr) {
        runner::GitBudget budget;
        ASSERT_EQ(save(where ? *where : repo, id, false, budget).kind, SaveResult::Kind::Saved) << id;
    }
    std::string head() const { return trimmed(git(repo, {"rev-parse", "HEAD"})); }
    std::vector<fs::path> kept_folders() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(repo / ".context/restore-kept", ec)) out.push_back(e.path());
        return out;
    }

};

TEST_F(CheckpointRestoreTest, PutsFilesIndexAndHeadBackAndKeepsWhatNoCheckpointHolds) {
    write_file(repo / "tracked.txt", "staged\n");
    git(repo, {"add", "tracked.txt"});
    write_file(repo / "tracked.txt", "working\n");
    write_file(repo / "notes/idea.txt", "idea\n");
    write_file(repo / "media/clip.mov", "not mine to touch\n");
    const std::string saved_head = head();
    save_as("c1");

    // Move on: a commit, a new unsaved file, a changed tracked file, a deleted checkpoint file.
    write_file(repo / "tracked.txt", "later\n");
    git(repo, {"commit", "-q", "-am", "later"});
    const std::string later_head = head();
    write_file(repo / "draft.txt", "unsaved work\n");
    fs::remove_all(repo / "notes");
    write_file(repo / "media/clip.mov", "changed media\n");

    const RestoreResult result = run_restore(repo, "c1", false);
    ASSERT_EQ(result.kind, Kind::Restored) << result.text.value_or("");
    EXPECT_EQ(read_file(repo / "tracked.txt"), "working\n");
    EXPECT_EQ(read_file(repo / "notes/idea.txt"), "idea\n");
    EXPECT_EQ(git(repo, {"show", ":tracked.txt"}), "staged\n");
    EXPECT_EQ(head(), saved_head);
    EXPECT_EQ(trimmed(git(repo, {"rev-parse", "ORIG_HEAD"})), later_head);
    EXPECT_EQ(read_file(repo / "media/clip.mov"), "changed media\n");  // excluded: never touched
    EXPECT_FALSE(fs::exists(repo / "draft.txt"));

    ASSERT_TRUE(result.text);
    EXPECT_TRUE(result.text->starts_with(".context/restore-kept/")) << *result.text;
    EXPECT_EQ(read_file(repo / *result.text / "draft.txt"), "unsaved work\n");
    EXPECT_TRUE(fs::is_empty(repo / ".git/klavora-restores"));  // the lock is gone
}

// A saved checkpoint, then moving on: a commit, an unsaved file, a deleted saved folder.
struct MovedOn {
    std::string saved_head;
};
MovedOn save_then_move_on(const fs::path& repo) {
    write_file(repo / "tracked.txt", "staged\n");
    git(repo, {"add", "tracked.txt"});
    write_file(repo / "tracked.txt", "working\n");
    write_file(repo / "notes/idea.txt", "idea\n");
    MovedOn out{trimmed(git(repo, {"rev-parse", "HEAD"}))};
    runner::GitBudget budget;
    EXPECT_EQ(save(repo, "c1", false, budget).kind, SaveResult::Kind::Saved);
    write_file(repo / "tracked.txt", "later\n");
    git(repo, {"commit", "-q", "-am", "later"});
    write_file(repo / "draft.txt", "unsaved work\n");
    fs::remove_all(repo / "notes");
    return out;
}

// Where `name` is under `root` with `content`, searched through every folder.
bool somewhere(const fs::path& root, const std::string& name, const std::string& content) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == name && it->is_regular_file() && read_file(it->path()) == content) return true;
    return false;
}

TEST(CheckpointRestoreCrash, Child) {
    auto repo = testsupport::child_setting("KLAVORA_TEST_RESTORE_REPO");
    if (repo.empty() || !testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of CheckpointRestoreCrash.EveryStepLeavesARestoreThatFinishes";
    run_restore(repo, "c1", false);
}

// A restore stopped dead after any durable step loses none of the unsaved work (it stays in place or
// in the kept folder), and the next restore finishes: files, index and HEAD as saved.
TEST(CheckpointRestoreCrash, EveryStepLeavesARestoreThatFinishes) {
    std::size_t steps = 0;
    for (std::size_t i = 0;; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        testsupport::TempDir tmp;
        testsupport::EnvGuard env;
        env.set("HOME", tmp.path().string()).set("GIT_CONFIG_NOSYSTEM", "1");
        const auto repo = tmp / "repo";
        test_support::make_repo(repo);
        const auto moved_on = save_then_move_on(repo);
        auto child = testsupport::run_until_step("CheckpointRestoreCrash.Child", i, {{"KLAVORA_TEST_RESTORE_REPO", repo.string()}});
        if (child.passed()) break;  // past the last step
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        ++steps;
        EXPECT_TRUE(somewhere(repo, "draft.txt", "unsaved work\n"));

        const RestoreResult result = run_restore(repo, "c1", false);
        ASSERT_EQ(result.kind, Kind::Restored) << result.text.value_or("");
        EXPECT_EQ(read_file(repo / "tracked.txt"), "working\n");
        EXPECT_EQ(read_file(repo / "notes/idea.txt"), "idea\n");
        EXPECT_EQ(git(repo, {"show", ":tracked.txt"}), "staged\n");
        EXPECT_EQ(trimmed(git(repo, {"rev-parse", "HEAD"})), moved_on.saved_head);
        EXPECT_FALSE(fs::exists(repo / "draft.txt"));
        EXPECT_TRUE(somewhere(repo / ".context" / "restore-kept", "draft.txt", "unsaved work\n"));
    }
    EXPECT_GE(steps, 5u);
}

TEST_F(CheckpointRestoreTest, PreflightChangesNothing) {
    save_as("c1");
    write_file(repo / "tracked.txt", "edited\n");
    write_file(repo / "draft.txt", "unsaved\n");
    const std::string index = read_file(repo / ".git/index");
    const RestoreResult result = run_restore(repo, "c1", true);
    EXPECT_EQ(result.kind, Kind::Restored);
    EXPECT_FALSE(result.text);
    EXPECT_EQ(read_file(repo / "tracked.txt"), "edited\n");
    EXPECT_EQ(read_file(repo / "draft.txt"), "unsaved\n");
    EXPECT_EQ(read_file(repo / ".git/index"), index);
    EXPECT_FALSE(fs::exists(repo / ".context"));
}

TEST_F(CheckpointRestoreTest, ContentAnotherCheckpointHoldsIsRemovedNotKept) {
    save_as("before");
    write_file(repo / "made-later.txt", "saved in a later checkpoint\n");
    write_file(repo / "tracked.txt", "edit saved later\n");
    save_as("after");
    const RestoreResult result = run_restore(repo, "before", false);
    ASSERT_EQ(result.kind, Kind::Restored) << result.text.value_or("");
    EXPECT_FALSE(result.text);
    EXPECT_FALSE(fs::exists(repo / "made-later.txt"));
    EXPECT_EQ(read_file(repo / "tracked.txt"), "one\n");
    EXPECT_TRUE(kept_folders().empty());
    // And back again: the later state is whole.
    ASSERT_EQ(run_restore(repo, "after", false).kind, Kind::Restored);
    EXPECT_EQ(read_file(repo / "made-later.txt"), "saved in a later checkpoint\n");
}

TEST_F(CheckpointRestoreTest, AFileWhereTheCheckpointNeedsAFolderIsMovedAside) {
    write_file(repo / "a/b.txt", "inside a\n");
    save_as("c1");
    fs::remove_all(repo / "a");
    write_file(repo / "a", "a file now\n");
    const RestoreResult result = run_restore(repo, "c1", false);
    ASSERT_EQ(result.kind, Kind::Restored) << result.text.value_or("");
    EXPECT_EQ(read_file(repo / "a/b.txt"), "inside a\n");
    ASSERT_TRUE(result.text);
    EXPECT_EQ(read_file(repo / *result.text / "a"), "a file now\n");
}

TEST_F(CheckpointRestoreTest, RefusesBeforeTouchingAnything) {
    save_as("c1");
    EXPECT_EQ(run_restore(repo, "a b", false).kind, Kind::RefNotFound);
    EXPECT_EQ(run_restore(repo, "missing", false).kind, Kind::RefNotFound);
    fs::create_directories(tmp / "plain");
    EXPECT_EQ(run_restore(tmp / "plain", "c1", false).kind, Kind::NotRepo);

    write_file(repo / ".git/MERGE_HEAD", head());
    const auto busy = run_restore(repo, "c1", true);
    EXPECT_EQ(busy.kind, Kind::Busy);
    EXPECT_EQ(busy.operation, OperationKind::Merge);
    fs::remove(repo / ".git/MERGE_HEAD");

    write_file(repo / ".git/index.lock", "");
    const auto locked = run_restore(repo, "c1", false);
    EXPECT_EQ(locked.text, "another git process is using this repository (" + (repo / ".git/index.lock").string() +
                               " exists); nothing was restored");
}

TEST_F(CheckpointRestoreTest, CheckpointFromBeforeTheFirstCommit) {
    const auto empty = tmp / "empty";
    test_support::make_repo(empty, false);
    write_file(empty / "a.txt", "a\n");
    save_as("early", &empty);
    write_file(empty / "a.txt", "changed\n");
    ASSERT_EQ(run_restore(empty, "early", false).kind, Kind::Restored);
    EXPECT_EQ(read_file(empty / "a.txt"), "a\n");
    git(empty, {"add", "a.txt"});
    git(empty, {"commit", "-q", "-m", "first"});
    const auto late = run_restore(empty, "early", false);
    EXPECT_EQ(late.kind, Kind::Skipped);
    EXPECT_EQ(late.text, "checkpoint 'early' was saved before the repository's first commit");
}

TEST_F(CheckpointRestoreTest, RestoreMarkersExcludeOtherRestores) {
    save_as("c1");
    const auto restores = repo / ".git/klavora-restores";
    write_file(restores / "99999999-1.000000-0", "");  // dead restore: pruned
    EXPECT_EQ(run_restore(repo, "c1", false).kind, Kind::Restored);
    EXPECT_FALSE(fs::exists(restores / "99999999-1.000000-0"));

    // A dead restore whose git child still runs.
    write_file(restores / "99999998-1.000000-0", "child " + std::to_string(::getpid()) + "-" +
                                                     *identity_token(::getpid()) + "\n");
    EXPECT_EQ(run_restore(repo, "c1", false).text, "another restore is running in this workspace; nothing was restored");
    EXPECT_EQ(run_restore(repo, "c1", true).text, "another restore is running in this workspace; nothing was restored");
}

TEST_F(CheckpointRestoreTest, KeptFilesNeedAPlainContextFolder) {
    save_as("c1");
    write_file(repo / ".context", "not a folder");
    write_file(repo / "tracked.txt", "never saved\n");
    const auto result = run_restore(repo, "c1", false);
    EXPECT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.text, "cannot keep files aside: .context is not a plain folder; nothing was restored");
    EXPECT_EQ(read_file(repo / "tracked.txt"), "never saved\n");
}

TEST_F(CheckpointRestoreTest, ReportAndCommandWordsForARestore) {
    save_as("c1");
    write_file(repo / "draft.txt", "d\n");
    const RestoreReport report = checkpointer::report("restore", "c1", run_restore(repo, "c1", false));
    EXPECT_EQ(report.kind, RestoreReport::Kind::Restored);
    ASSERT_TRUE(report.text);
    EXPECT_TRUE(fs::exists(repo / *report.text / "draft.txt"));
}

// Pure file-system and tree routines.

TEST(RestoreTreeEdits, ScriptSanitize) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/a/b", "a/b"}, {"./././x", "x"}, {"./", std::nullopt}, {".", "."},          {"../x", std::nullopt},
        {"a/../b", std::nullopt}, {"a/..", std::nullopt}, {"..", std::nullopt}, {"...", "..."}, {"!x", std::nullopt},
        {":(glob)x", std::nullopt}, {"///", std::nullopt}};
    for (const auto& [input, answer] : cases) {
        const auto got = script_sanitize(input);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, answer) << input;
    }
}

TEST(RestoreTreeEdits, BlockingOccupiedAndRemovals) {
    testsupport::TempDir tmp;
    const auto root = tmp.path();
    write_file(root / "a", "file where a folder is needed");
    write_file(root / "d/x", "inside a folder where a file is needed");
    fs::create_directories(root / "e/f/g");
    write_file(root / "loose.txt", "");
    const auto [blocking, others] = split_blocking(root, {"a", "d/x", "loose.txt"}, {"a/b.txt", "d", "e"});
    EXPECT_EQ(blocking, (std::vector<std::string>{"a", "d/x"}));
    EXPECT_EQ(others, std::vector<std::string>{"loose.txt"});
    // "e" holds only empty folders: they go and the path is free.
    EXPECT_EQ(occupied_paths(root, {"a/b.txt", "d", "e", "loose.txt", "new"}, {}),
              (std::vector<std::string>{"a/b.txt", "d", "loose.txt"}));
    EXPECT_FALSE(fs::exists(root / "e"));
    EXPECT_EQ(occupied_paths(root, {"loose.txt"}, {"loose.txt"}), std::vector<std::string>{});

    fs::create_directories(root / "nested/.git");
    EXPECT_FALSE(remove_empty_tree(root / "nested"));
    EXPECT_TRUE(fs::exists(root / "nested/.git"));

    write_file(root / "p/q/c.txt", "");
    remove_files(root, {"p/q/c.txt", "loose.txt", "missing"});
    EXPECT_FALSE(fs::exists(root / "p"));
    EXPECT_FALSE(fs::exists(root / "loose.txt"));
    EXPECT_TRUE(fs::exists(root));
}

TEST(RestoreTreeEdits, TreeWithoutAnEmptyListIsTheSameTree) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", tmp.path().string());
    test_support::make_repo(tmp / "r");
    write_file(tmp / "r/sub/x.txt", "x");
    git(tmp / "r", {"add", "."});
    git(tmp / "r", {"commit", "-q", "-m", "x"});
    const std::string tree = trimmed(git(tmp / "r", {"rev-parse", "HEAD^{tree}"}));
    const runner::GitBudget budget;
    const runner::Git g(tmp / "r", budget);
    EXPECT_EQ(tree_without(g, tmp / "idx", tree, {}), tree);
    const std::string smaller = tree_without(g, tmp / "idx", tree, {"sub/x.txt"});
    EXPECT_EQ(git(tmp / "r", {"ls-tree", "-r", "--name-only", smaller}), "tracked.txt\n");
}

TEST(RestoreKeptDir, MovableChecksVolumeAndPathLength) {
    testsupport::TempDir tmp;
    const auto root = tmp.path();
    struct stat st {};
    ::stat(root.c_str(), &st);
    write_file(root / "f", "");
    EXPECT_EQ(KeptDir::movable(root, "f", st.st_dev, 16), std::nullopt);
    EXPECT_EQ(KeptDir::movable(root, "f", st.st_dev + 1, 16), "cannot keep f aside: it is on another volume than .context");
    EXPECT_TRUE(KeptDir::movable(root, "missing", st.st_dev, 16)->starts_with("cannot keep missing aside ("));
    std::string deep;
    const std::string part = std::string(99, 'd').append("/");
    while (978 - deep.size() > 100) deep.append(part);
    deep += std::string(978 - deep.size(), 'e');
    ASSERT_EQ(deep.size(), 978u);
    write_file(root / deep, "");
    EXPECT_EQ(KeptDir::movable(root, deep, st.st_dev, 16), std::nullopt);
    EXPECT_EQ(*KeptDir::movable(root, deep, st.st_dev, 17),
              "cannot move " + deep + " aside: its path in .context/restore-kept would be too long");
}

TEST(RestoreKeptDir, FailedRestorePutsEverythingBack) {
    testsupport::TempDir tmp;
    const auto root = tmp.path();
    write_file(root / "x/one.txt", "1");
    write_file(root / "two.txt", "2");
    Keep keep;
    keep.keep = {"x/one.txt", "two.txt"};
    const auto dir = KeptDir::plan(root, keep);
    ASSERT_TRUE(dir);
    Moved moved = dir->move_aside(root);
    EXPECT_FALSE(fs::exists(root / "x/one.txt"));
    ASSERT_TRUE(moved.folder);
    EXPECT_EQ(read_file(root / *moved.folder / "x/one.txt"), "1");
    write_file(root / "two.txt", "taken meanwhile");
    const std::string folder = *moved.folder;
    EXPECT_EQ(moved.after_failure(root, "boom", "the workspace may be partly restored"),
              "boom; 1 file(s) moved aside were put back; 1 file(s) moved aside stay in " + folder +
                  "; the workspace may be partly restored");
    EXPECT_EQ(read_file(root / "x/one.txt"), "1");
    EXPECT_EQ(read_file(root / "two.txt"), "taken meanwhile");
    EXPECT_EQ(read_file(root / folder / "two.txt"), "2");
    EXPECT_FALSE(fs::exists(root / folder / "x"));
}

TEST(RestoreHashCache, SavesAndLoadsEntriesWithAnyPathBytes) {
    testsupport::TempDir tmp;
    HashCache cache = HashCache::load(tmp / "hash-cache");
    const CacheKey key{"a b\nc", 1, 2, 3, -4, 5, 6, 7, true};
    cache.learn(key, std::string(40, 'a'));
    cache.save();
    EXPECT_EQ(read_file(tmp / "hash-cache"), "1 1 2 3 -4 5 6 7 " + std::string(40, 'a') + " 6120620a63\n");
    const std::string b(40, 'b');
    write_file(tmp / "hash-cache", read_file(tmp / "hash-cache") +
                                       "2 9 9 9 9 9 9 9 " + b + " 61\n" +       // filters "2" reads as false
                                       "1 9 9 9 9 9 9 9 " + b + " 616\n" +      // odd hex: skipped
                                       "1 9 9 9 9 9 9 9 " + b + "\n" +          // 9 fields: skipped
                                       "1 9 9 9 9 9 9 9 " + b + " 61 x\n");     // 11 fields: skipped
    const HashCache again = HashCache::load(tmp / "hash-cache");
    EXPECT_EQ(again.loaded_entries(),
              (std::map<CacheKey, std::string>{{key, std::string(40, 'a')}, {CacheKey{"a", 9, 9, 9, 9, 9, 9, 9, false}, b}}));
}

TEST(RestoreHashCache, HashesFilesAndLinksLikeGit) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", tmp.path().string());
    const auto root = tmp / "r";
    test_support::make_repo(root);
    write_file(root / "\"quoted.txt", "q\n");
    write_file(root / "plain.txt", "p\n");
    fs::create_symlink("abcd", root / "link");
    const runner::GitBudget budget;
    const runner::Git g(root, budget);
    HashCache cache = HashCache::load(tmp / "none");
    const auto ids = content_oids(g, tmp.path(), root, cache, {{"\"quoted.txt", false}, {"plain.txt", false}, {"link", true}, {"gone", true}});
    EXPECT_EQ(ids[0], trimmed(git(root, {"hash-object", "\"quoted.txt"})));
    EXPECT_EQ(ids[1], trimmed(git(root, {"hash-object", "plain.txt"})));
    write_file(tmp / "four", "abcd");
    EXPECT_EQ(ids[2], trimmed(git(root, {"hash-object", (tmp / "four").string()})));
    EXPECT_EQ(ids[3], std::nullopt);
}

}  // namespace
}  // namespace klavora::checkpointer::snapshot
