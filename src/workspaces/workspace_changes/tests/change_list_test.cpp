#include "src/workspaces/workspace_changes/change_list.h"

#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::workspace_changes {
namespace {

using test_support::GitRepo;

TEST(ChangeListParsers, NumstatPathsUndoRenameNotation) {
    struct Case {
        std::string printed, path;
    } cases[] = {
        {"src/{a => b}/x.rs", "src/b/x.rs"},
        {"old.txt => new.txt", "new.txt"},
        {"dir/{ => sub}/f", "dir/sub/f"},
        {"{x}/y", "{x}/y"},
        {"plain name.txt", "plain name.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(numstat_path(c.printed), c.path) << c.printed;
}

TEST(ChangeListParsers, JoinsCountsWithStatusLetters) {
    auto changes = join_diff_outputs("-\t-\timg.png\n3\t1\tsrc/{a => b}/x.rs\r\n+2\tz\tm.txt\nbad line\n\n1\t1\t\n",
                                     "M\timg.png\nR100\tsrc/a/x.rs\tsrc/b/x.rs\nX\n\tweird\n");
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0], (FileChange{"img.png", "modified", 0, 0, true}));
    EXPECT_EQ(changes[1], (FileChange{"src/b/x.rs", "renamed", 3, 1, false}));
    EXPECT_EQ(changes[2], (FileChange{"m.txt", "modified", 2, 0, false}));  // unreadable count is 0
}

TEST(ChangeListParsers, UntrackedFileCounts) {
    GitRepo repo;
    std::string nul_at_8191(8191, 'a');
    nul_at_8191 += '\0';
    std::string nul_at_8192(8192, 'a');
    nul_at_8192 += '\0';
    struct Case {
        std::string name, bytes;
        std::uint64_t lines;
        bool binary;
    } cases[] = {
        {"empty", "", 0, false},
        {"two", "a\nb", 2, false},
        {"one", "a\n", 1, false},
        {"nul8191", nul_at_8191, 0, true},
        {"nul8192", nul_at_8192, 1, false},
        {"big", std::string(kUntrackedCountLimit + 1, '\n'), 0, true},
    };
    for (const auto& c : cases) {
        repo.write(c.name, c.bytes);
        EXPECT_EQ(untracked_counts(repo.root / c.name), std::make_pair(c.lines, c.binary)) << c.name;
    }
    std::filesystem::create_directories(repo.root / "folder");
    EXPECT_EQ(untracked_counts(repo.root / "folder"), std::make_pair(std::uint64_t{0}, false));
    EXPECT_EQ(untracked_counts(repo.root / "missing"), std::make_pair(std::uint64_t{0}, false));
}

TEST(ChangeList, JsonKeepsKeyOrder) {
    nlohmann::ordered_json j = FileChange{"a b/é.txt", "added", 3, 0, false};
    EXPECT_EQ(j.dump(), R"({"path":"a b/é.txt","status":"added","linesAdded":3,"linesRemoved":0,"isBinary":false})");
}

TEST(ChangeList, EveryKindOfChangeInARealRepository) {
    GitRepo repo;
    repo.write("keep.txt", "one\ntwo\n");
    repo.write("gone.txt", "bye\n");
    repo.write("old name.txt", test_support::numbered_lines(1, 20));
    repo.write("pic.bin", std::string("\x89PNG\0\0data", 10));
    repo.commit_all();
    repo.write("keep.txt", "one\nTWO\nthree\n");
    std::filesystem::remove(repo.root / "gone.txt");
    repo.git({"mv", "old name.txt", "new name.txt"});
    repo.write("pic.bin", std::string("\x89PNG\0\0more", 10));
    repo.write("dir with space/é.txt", "x\ny\n");
    repo.write("staged.txt", "s\n");
    repo.git({"add", "staged.txt"});

    auto changes = workspace_changes_against(repo.root, "HEAD");
    std::vector<FileChange> expected{
        {"dir with space/é.txt", "added", 2, 0, false},
        {"gone.txt", "deleted", 0, 1, false},
        {"keep.txt", "modified", 2, 1, false},
        {"new name.txt", "renamed", 0, 0, false},
        {"pic.bin", "modified", 0, 0, true},
        {"staged.txt", "added", 1, 0, false},
    };
    EXPECT_EQ(changes, expected);
}

TEST(ChangeList, ConflictsAreMarkedAndListedOnce) {
    GitRepo repo;
    repo.conflicting_merge("f.txt");

    auto changes = workspace_changes_against(repo.root, "HEAD");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].path, "f.txt");
    EXPECT_EQ(changes[0].status, "conflicted");
}

TEST(ChangeList, MissingBaseLeavesOnlyUntrackedFiles) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all();
    repo.write("a.txt", "changed\n");
    repo.write("new.txt", "n\n");
    auto changes = workspace_changes_against(repo.root, "no-such-branch");
    EXPECT_EQ(changes, (std::vector<FileChange>{{"new.txt", "added", 1, 0, false}}));
}

TEST(ChangeList, UntrackedListIsCutAtTheLimit) {
    GitRepo repo;
    repo.write("base.txt", "b\n");
    repo.commit_all();
    for (std::size_t i = 0; i <= kUntrackedLimit; ++i) repo.write("u/" + std::to_string(100000 + i), "");
    auto changes = workspace_changes_against(repo.root, "HEAD");
    EXPECT_EQ(changes.size(), kUntrackedLimit);
}

TEST(ChangeList, CollectBetweenTwoRevisions) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.commit_all();
    auto first = repo.rev("HEAD");
    repo.write("a.txt", "a\nb\n");
    repo.write("b.txt", "b\n");
    repo.commit_all();
    auto changes = collect_changes(repo.root, {first, "HEAD"});
    EXPECT_EQ(changes, (std::vector<FileChange>{{"a.txt", "modified", 1, 0, false}, {"b.txt", "added", 1, 0, false}}));
    EXPECT_TRUE(collect_changes(repo.tmp / "not-a-repo", {"HEAD"}).empty());
}

}  // namespace
}  // namespace klavora::workspace_changes
