#include "src/workspaces/checkpointer/excludes.h"
#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/workspaces/checkpointer/record.h"

#include "src/workspaces/checkpointer/tests/git_fixture.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {
namespace {

using test_support::git;
using test_support::trimmed;
using test_support::write_file;

class CheckpointLayoutTest : public test_support::RepoTest {
protected:
    runner::Git runner(const fs::path& dir) const { return runner::Git(dir, budget); }
    // A commit whose message is `message`, stored under the checkpoint ref `id`.
    void store_commit(const std::string& id, const std::string& message) {
        write_file(tmp / "msg", message);
        const std::string tree = trimmed(git(repo, {"write-tree"}));
        const std::string commit = trimmed(git(repo, {"commit-tree", tree, "-F", (tmp / "msg").string()}));
        git(repo, {"update-ref", ref_for(id), commit});
    }
    std::string tree() const { return trimmed(git(repo, {"rev-parse", "HEAD^{tree}"})); }
    std::string head() const { return trimmed(git(repo, {"rev-parse", "HEAD"})); }

    runner::GitBudget budget;
};

TEST_F(CheckpointLayoutTest, ProbeFindsTheGitPathsAndRefusesASubfolder) {
    const auto layout = probe(repo, runner(repo));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->outside);
    EXPECT_EQ(layout->index, repo / ".git/index");
    EXPECT_EQ(layout->restores, repo / ".git/klavora-restores");
    EXPECT_FALSE(layout->markers.in_progress());

    fs::create_directories(repo / "sub");
    const auto sub = probe(repo / "sub", runner(repo / "sub"));
    ASSERT_TRUE(sub);
    ASSERT_TRUE(sub->outside);
    EXPECT_EQ(*sub->outside, "repository root " + fs::canonical(repo).string() + " is not the workspace " +
                                 (repo / "sub").string() + "; refusing to operate outside the workspace");

    fs::create_directories(tmp / "plain");
    EXPECT_FALSE(probe(tmp / "plain", runner(tmp / "plain")));
    EXPECT_FALSE(probe(repo / ".git", runner(repo / ".git")));
}

TEST_F(CheckpointLayoutTest, LinkedWorktreeHasItsOwnIndexButSharesAttributes) {
    const auto wt = tmp / "wt";
    git(repo, {"worktree", "add", "-q", wt.string(), "-b", "side"});
    const auto layout = probe(wt, runner(wt));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->outside);
    EXPECT_EQ(layout->index.parent_path(), repo / ".git/worktrees/wt");
    EXPECT_EQ(layout->tmp, repo / ".git/worktrees/wt/klavora-checkpoint-tmp");
    EXPECT_EQ(layout->attributes, repo / ".git/info/attributes");
}

TEST_F(CheckpointLayoutTest, OperationMarkersReportTheFirstKindInOrder) {
    const auto layout = probe(repo, runner(repo));
    ASSERT_TRUE(layout);
    write_file(repo / ".git/MERGE_HEAD", "x");
    EXPECT_EQ(layout->markers.in_progress(), OperationKind::Merge);
    fs::create_directories(repo / ".git/rebase-apply");
    EXPECT_EQ(layout->markers.in_progress(), OperationKind::Rebase);
    EXPECT_EQ(operation_word(OperationKind::CherryPick), "cherry-pick");
}

TEST_F(CheckpointLayoutTest, RestoreMarkersAreLiveOnlyWithTheRightStartToken) {
    const auto folder = tmp / "restores";
    EXPECT_FALSE(live_entries(folder, std::nullopt, false));  // no folder: nothing runs
    fs::create_directories(folder);
    const auto own = identity_token(::getpid());
    ASSERT_TRUE(own);
    EXPECT_NE(own->find('.'), std::string::npos);
    EXPECT_EQ(own->size() - own->find('.'), 7u);  // six digits of microseconds

    write_file(folder / "abc-1", "");
    write_file(folder / "99999999-1.000000-0", "");  // no such process
    EXPECT_FALSE(live_entries(folder, std::nullopt, false));
    write_file(folder / (std::to_string(::getpid()) + "-1.000000-1"), "");  // reused pid, other start time
    EXPECT_FALSE(live_entries(folder, std::nullopt, false));

    // A dead restore whose git child still runs counts as running.
    write_file(folder / "99999998-5.000000-2", "child " + std::to_string(::getpid()) + "-" + *own + "\n");
    EXPECT_TRUE(live_entries(folder, std::nullopt, false));
    EXPECT_FALSE(live_entries(folder, std::string("99999998-5.000000-2"), true));
    // Pruning removed the dead markers and left the unparsable one alone.
    EXPECT_TRUE(fs::exists(folder / "abc-1"));
    EXPECT_FALSE(fs::exists(folder / "99999999-1.000000-0"));
    EXPECT_TRUE(fs::exists(folder / "99999998-5.000000-2"));

    write_file(folder / (std::to_string(::getpid()) + "-" + *own + "-3"), "");
    EXPECT_TRUE(live_entries(folder, std::nullopt, false));
}

void age(const fs::path& path, int seconds) {
    timeval times[2];
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ::utimes(path.c_str(), times);
}

TEST_F(CheckpointLayoutTest, ScratchFoldersAreUniqueAndStaleOnesGo) {
    const auto root = tmp / "scratch";
    fs::create_directories(root / "kl-1-aa-0");  // pid 1 lives; fresh: stays
    fs::create_directories(root / "kl-1-bb-0");  // pid 1 lives; stale: goes
    age(root / "kl-1-bb-0", 1900);
    fs::create_directories(root / "kl-99999999-cc-0");  // process gone: goes
    write_file(root / "hash-cache", "x");
    age(root / "hash-cache", 1801);
    write_file(root / "fresh-file", "x");
    fs::path first_path;
    {
        const Scratch first = Scratch::create(root);
        const Scratch second = Scratch::create(root);
        first_path = first.path();
        EXPECT_NE(first.path(), second.path());
        EXPECT_TRUE(fs::is_directory(first.path()));
        EXPECT_TRUE(first.path().filename().string().starts_with("kl-" + std::to_string(::getpid()) + "-"));
    }
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_TRUE(fs::exists(root / "kl-1-aa-0"));
    EXPECT_FALSE(fs::exists(root / "kl-1-bb-0"));
    EXPECT_FALSE(fs::exists(root / "kl-99999999-cc-0"));
    EXPECT_FALSE(fs::exists(root / "hash-cache"));
    EXPECT_TRUE(fs::exists(root / "fresh-file"));
}

TEST_F(CheckpointLayoutTest, MakeDirTellsFolderFromFile) {
    EXPECT_TRUE(make_dir(tmp.path(), "made"));
    EXPECT_FALSE(make_dir(tmp.path(), "made"));
    write_file(tmp / "file", "");
    EXPECT_THROW(make_dir(tmp.path(), "file"), std::system_error);
    EXPECT_TRUE(same_file(tmp / "made", tmp / "made/."));
    EXPECT_FALSE(same_file(tmp / "made", tmp / "missing"));
}

TEST_F(CheckpointLayoutTest, LookupAnswersEveryNameInOrder) {
    const auto found = lookup(runner(repo), {"HEAD", "no-such-ref", tree() + "^{tree}"}, true);
    ASSERT_EQ(found.size(), 3u);
    ASSERT_TRUE(found[0]);
    EXPECT_EQ(found[0]->kind, "commit");
    EXPECT_EQ(found[0]->oid, head());
    EXPECT_EQ(found[0]->content.size(), found[0]->size);
    EXPECT_FALSE(found[1]);
    ASSERT_TRUE(found[2]);
    EXPECT_EQ(found[2]->kind, "tree");
    const auto headers = lookup(runner(repo), {"HEAD"}, false);
    ASSERT_TRUE(headers[0]);
    EXPECT_TRUE(headers[0]->content.empty());
    EXPECT_GT(headers[0]->size, 0u);
}

TEST(ParseCheckpoint, ReadsBothFormsAndRefusesTheRest) {
    const std::string t1(40, 'a');
    const std::string t2(64, 'B');
    const std::string h(40, 'c');
    const std::string header = "tree x\nauthor y\n\n";
    auto cp = parse_checkpoint(header + "Klavora-Checkpoint:  1 \r\nId: x\r\nHead: " + h + "\r\nIndex-Tree: " + t1 +
                               "\r\nWorktree-Tree: " + t2 + "\r\nCreated: now\r\nExclude: media\r\nExclude: /big\\ file\r\n");
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->head, h);
    EXPECT_EQ(cp->index_tree, t1);
    EXPECT_EQ(cp->worktree_tree, std::string(64, 'b'));
    EXPECT_EQ(cp->excludes, std::vector<std::string>{"media"});
    EXPECT_EQ(cp->large, std::vector<std::string>{"big file"});

    const std::string trees = "Index-Tree: " + t1 + "\nWorktree-Tree: " + t1 + "\n";
    EXPECT_FALSE(parse_checkpoint(header + "Klavora-Checkpoint: 2\nHead: none\n" + trees));
    EXPECT_FALSE(parse_checkpoint(header + "Klavora-Checkpoint: 1\n" + trees));  // no Head line
    EXPECT_FALSE(parse_checkpoint(header + "Klavora-Checkpoint: 1\nHead: xyz\n" + trees));
    EXPECT_FALSE(parse_checkpoint("Klavora-Checkpoint: 1\nHead: none\n" + trees));  // no header end
    EXPECT_FALSE(parse_checkpoint(header + "ordinary commit\n"));
    auto none = parse_checkpoint(header + "Klavora-Checkpoint: 1\nHead: none\n" + trees);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->head);

    for (const std::string& no_head : {std::string(40, '0'), std::string()}) {
        auto old = parse_checkpoint(header + "checkpoint: v0\nhead " + no_head + "\nindex-tree " + t1 +
                                    "\nworktree-tree " + t1 + "\nexclude renders\n");
        ASSERT_TRUE(old) << no_head;
        EXPECT_FALSE(old->head);
        EXPECT_EQ(old->excludes, std::vector<std::string>{"renders"});
    }
}

TEST_F(CheckpointLayoutTest, CheckReadableDecidesInOrder) {
    const std::string trees = "Index-Tree: " + tree() + "\nWorktree-Tree: " + tree() + "\n";
    store_commit("good", "Klavora-Checkpoint: 1\nHead: " + head() + "\n" + trees);
    store_commit("first", "Klavora-Checkpoint: 1\nHead: none\n" + trees);
    store_commit("plain", "an ordinary commit\n");
    store_commit("gone", "Klavora-Checkpoint: 1\nHead: " + head() + "\nIndex-Tree: " + std::string(40, 'e') +
                             "\nWorktree-Tree: " + tree() + "\n");
    git(repo, {"update-ref", ref_for("blob"), trimmed(git(repo, {"hash-object", "-w", (repo / "tracked.txt").string()}))});

    using Kind = RestoreResult::Kind;
    EXPECT_EQ(check_readable(repo, "good").kind, Kind::Restored);
    EXPECT_EQ(check_readable(repo, "missing").kind, Kind::RefNotFound);
    EXPECT_EQ(check_readable(repo, "a b").kind, Kind::RefNotFound);
    const auto first = check_readable(repo, "first");
    EXPECT_EQ(first.kind, Kind::Skipped);
    EXPECT_EQ(first.text, "checkpoint 'first' was saved before the repository's first commit");
    for (const std::string id : {"plain", "blob"}) {
        const auto r = check_readable(repo, id);
        EXPECT_EQ(r.kind, Kind::Failed);
        EXPECT_EQ(r.text, "refs/klavora-checkpoints/" + id + " is not a checkpoint this version can read; nothing was restored");
    }
    EXPECT_EQ(check_readable(repo, "gone").text,
              "checkpoint 'gone' refers to objects this repository no longer has; nothing was restored");
    fs::create_directories(tmp / "plain-folder");
    EXPECT_EQ(check_readable(tmp / "plain-folder", "good").kind, Kind::NotRepo);

    EXPECT_EQ(worktree_tree(repo, "good"), tree());
    EXPECT_EQ(worktree_tree(repo, "plain"), std::nullopt);
    EXPECT_EQ(skipped_paths(repo, "missing"), std::vector<std::string>{});
}

TEST(CheckpointExcludeRules, NormalizesLinesAndWarnsAboutUnsafeOnes) {
    testsupport::TempDir tmp;
    test_support::LogCapture log(tmp / "log.jsonl");
    write_file(tmp / "ws" / kExcludeFile,
               "# notes\nrenders/\n./cache//tmp\n spaced\n../up\n!keep\n:(glob)x\nmedia\na/b # old\n/\n\n\t\n");
    EXPECT_EQ(configured_excludes(tmp / "ws"), (std::vector<std::string>{"media", "renders", "cache/tmp", " spaced", "a/b"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARN checkpointer: ignoring unsafe exclude pattern \"../up\" (parent directory)",
                               "WARN checkpointer: ignoring unsafe exclude pattern \"!keep\" (negation)",
                               "WARN checkpointer: ignoring unsafe exclude pattern \":(glob)x\" (pathspec magic)"}));
    EXPECT_EQ(normalize_rule(".", true).value, ".");
    EXPECT_EQ(normalize_rule("./", true).value, ".");
    EXPECT_EQ(normalize_rule("/", true).kind, NormalizedRule::Kind::Nothing);
    EXPECT_EQ(normalize_rule("/./a", true).value, "a");
    EXPECT_EQ(normalize_rule("a\x01", true).value, "control character");
    EXPECT_EQ(normalize_rule("a\xC2\x85", true).value, "control character");
    EXPECT_EQ(normalize_rule("#tag", false).value, "#tag");
    EXPECT_EQ(configured_excludes(tmp / "nowhere"), std::vector<std::string>{"media"});
    EXPECT_EQ(with_kept_dir({"media"}), (std::vector<std::string>{"media", ".context/restore-kept"}));
}

TEST(CheckpointExcludeRules, KeepsTheFirst256) {
    testsupport::TempDir tmp;
    test_support::LogCapture log(tmp / "log.jsonl");
    std::string file;
    for (int i = 0; i < 300; ++i) file += "r" + std::to_string(i) + "\n";
    write_file(tmp / "ws" / kExcludeFile, file);
    const auto rules = configured_excludes(tmp / "ws");
    ASSERT_EQ(rules.size(), 256u);
    EXPECT_EQ(rules[255], "r254");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN checkpointer: 301 exclude patterns; using the first 256"});
}

TEST_F(CheckpointLayoutTest, UntrackedFilesLeaveOutIgnoredExcludedAndNestedRepositories) {
    write_file(repo / ".gitignore", "*.log\n");
    write_file(repo / "new.txt", "n");
    write_file(repo / "debug.log", "l");
    write_file(repo / "media/clip.mov", "m");
    write_file(repo / "#tag/x", "t");
    test_support::make_repo(repo / "sub");
    const std::string list = untracked_files(runner(repo), {"media", "#tag"}, true);
    EXPECT_EQ(split_nul_set(list), (PathSet{".gitignore", "new.txt"}));
    EXPECT_EQ(list.back(), '\0');
}

}  // namespace
}  // namespace klavora::checkpointer::snapshot
