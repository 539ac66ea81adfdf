#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/workspaces/checkpointer/save.h"
#include "src/workspaces/checkpointer/untracked_index.h"

#include "src/workspaces/checkpointer/tests/git_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {
namespace {

using test_support::git;
using test_support::trimmed;
using test_support::write_file;

std::vector<fs::path> index_files(const fs::path& repo) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(repo / ".git/klavora-checkpoint-untracked", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("index-")) found.push_back(it->path());
    return found;
}

class UntrackedIndexTest : public test_support::RepoTest {
protected:
    void many_files(std::size_t count, const std::string& folder = "gen") {
        for (std::size_t i = 0; i < count; ++i) write_file(repo / folder / fmt::format("f{:05}.txt", i), fmt::format("{}\n", i));
    }
    SaveResult save_now(const std::string& id) {
        runner::GitBudget budget;
        return save(repo, id, false, budget);
    }
    std::string file_in(const std::string& id, const std::string& path) {
        auto cp = read_checkpoint(repo, id);
        EXPECT_TRUE(cp);
        return cp ? git(repo, {"cat-file", "blob", cp->worktree_tree + ":" + path}) : std::string();
    }
    std::size_t tree_count(const std::string& id) {
        auto cp = read_checkpoint(repo, id);
        return cp ? split_lines(git(repo, {"ls-tree", "-r", "--name-only", cp->worktree_tree})).size() : 0;
    }
    static std::vector<std::string> split_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (auto nl = text.find('\n'); nl != std::string::npos; start = nl + 1, nl = text.find('\n', start))
            lines.push_back(text.substr(start, nl - start));
        return lines;
    }
};

TEST(UntrackedIndexHash, SipHash13MatchesKnownValues) {
    // From a reference implementation that gives the published SipHash-2-4 vector with 2 and 4 rounds.
    EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("hello world, 16b"), 0x63d41cb6c612ae01ULL);
}

TEST(UntrackedIndexAttributes, ReadLimits) {
    testsupport::TempDir tmp;
    struct stat st {};
    EXPECT_TRUE(std::holds_alternative<AttributesAbsent>(read_attributes(tmp / "none", ENOENT, st)));
    EXPECT_TRUE(std::holds_alternative<AttributesUnreadable>(read_attributes(tmp / "none", EACCES, st)));
    write_file(tmp / "a", "*.txt text\n");
    ASSERT_EQ(::stat((tmp / "a").c_str(), &st), 0);
    auto read = read_attributes(tmp / "a", 0, st);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), "*.txt text\n");
    write_file(tmp / "big", std::string(kAttributesFileLimit + 1, 'x'));
    ASSERT_EQ(::stat((tmp / "big").c_str(), &st), 0);
    EXPECT_TRUE(std::holds_alternative<AttributesUnreadable>(read_attributes(tmp / "big", 0, st)));
    ASSERT_EQ(::stat(tmp.path().c_str(), &st), 0);
    EXPECT_TRUE(std::holds_alternative<AttributesUnreadable>(read_attributes(tmp.path(), 0, st)));
}

TEST_F(UntrackedIndexTest, ManyUntrackedFilesKeepAnIndexBetweenSaves) {
    many_files(kUntrackedIndexPaths + 10);
    ASSERT_EQ(save_now("one").kind, SaveResult::Kind::Saved);
    auto first = index_files(repo);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].filename().string().size(), 6u + 16u);
    EXPECT_EQ(tree_count("one"), kUntrackedIndexPaths + 10 + 1);

    write_file(repo / "gen/f00001.txt", "changed\n");
    std::filesystem::remove(repo / "gen/f00002.txt");
    ASSERT_EQ(save_now("two").kind, SaveResult::Kind::Saved);
    EXPECT_EQ(file_in("two", "gen/f00001.txt"), "changed\n");
    EXPECT_EQ(file_in("two", "gen/f00003.txt"), "3\n");
    EXPECT_EQ(tree_count("two"), kUntrackedIndexPaths + 9 + 1);
    EXPECT_EQ(index_files(repo).size(), 1u);
    // The workspace's own index is never touched.
    EXPECT_EQ(trimmed(git(repo, {"ls-files"})), "tracked.txt");
}

TEST_F(UntrackedIndexTest, ChangedAttributesGiveANewFingerprint) {
    many_files(kUntrackedIndexPaths + 1);
    ASSERT_EQ(save_now("one").kind, SaveResult::Kind::Saved);
    const auto before = index_files(repo);
    ASSERT_EQ(before.size(), 1u);
    write_file(repo / ".gitattributes", "*.bin binary\n");
    ASSERT_EQ(save_now("two").kind, SaveResult::Kind::Saved);
    const auto after = index_files(repo);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0], before[0]);
}

TEST_F(UntrackedIndexTest, FiltersInAttributesMeanNoPersistentIndex) {
    many_files(kUntrackedIndexPaths + 1);
    write_file(repo / ".gitattributes", "*.txt filter=lfs\n");
    ASSERT_EQ(save_now("one").kind, SaveResult::Kind::Saved);
    EXPECT_TRUE(index_files(repo).empty());
    EXPECT_EQ(file_in("one", "gen/f00007.txt"), "7\n");
}

TEST_F(UntrackedIndexTest, TurnedOffOrFewFilesMeansNoPersistentIndex) {
    many_files(20);
    ASSERT_EQ(save_now("few").kind, SaveResult::Kind::Saved);
    EXPECT_TRUE(index_files(repo).empty());
    many_files(kUntrackedIndexPaths + 1, "more");
    env.set("KLAVORA_CHECKPOINT_UNTRACKED_INDEX", "off");
    ASSERT_EQ(save_now("off").kind, SaveResult::Kind::Saved);
    EXPECT_TRUE(index_files(repo).empty());
    EXPECT_EQ(file_in("off", "more/f00004.txt"), "4\n");
}

}  // namespace
}  // namespace klavora::checkpointer::snapshot
