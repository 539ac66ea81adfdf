#include "src/workspaces/workspace_changes/diff_text.h"

#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>

namespace klavora::workspace_changes {
namespace {

using test_support::GitRepo;

constexpr std::chrono::seconds kLimit{4};

// A repository whose work branch changed src/a.txt (+3 -1) and holds an untracked note and picture.
struct WorkRepo : GitRepo {
    WorkRepo() {
        write("src/a.txt", "one\ntwo\n");
        commit_all();
        git({"checkout", "-q", "-b", "work"});
        write("src/a.txt", "one\nTWO\nthree\nfour\n");
        write("docs/notes.md", "# notes\n");
        write("pic.bin", std::string("\xff\xfe\0cd", 5));
    }
    ~WorkRepo() { invalidate_change_base(root); }
};

TEST(DiffText, SummaryLines) {
    WorkRepo repo;
    auto text = workspace_diff_text_bounded(repo.root, true, std::nullopt, std::nullopt, kLimit);
    EXPECT_EQ(text,
              "added     docs/notes.md  +1 -0\n"
              "added     pic.bin  (binary)\n"
              "modified  src/a.txt  +3 -1\n"
              "\n3 file(s) changed\n");
    EXPECT_EQ(summary_text({}), "");
}

TEST(DiffText, OneFile) {
    WorkRepo repo;
    auto tracked = workspace_diff_text_bounded(repo.root, false, std::string("./src/a.txt"), std::nullopt, kLimit);
    EXPECT_NE(tracked.find("diff --git a/src/a.txt b/src/a.txt"), std::string::npos) << tracked;
    EXPECT_NE(tracked.find("+three"), std::string::npos);
    EXPECT_EQ(workspace_diff_text_bounded(repo.root, false, std::string(" docs/notes.md "), std::nullopt, kLimit),
              "New file docs/notes.md (untracked, not yet committed):\n\n# notes\n");
    for (const std::string bad : {"../secret", "/etc/hosts", "a/../../b", "  ", "pic.bin", "missing.txt"})
        EXPECT_EQ(workspace_diff_text_bounded(repo.root, false, bad, std::nullopt, kLimit), "") << bad;
}

TEST(DiffText, FullTextAppendsUntrackedTextFiles) {
    WorkRepo repo;
    std::filesystem::create_symlink("/etc/hostname", repo.root / "link.txt");
    auto text = workspace_diff_text_bounded(repo.root, false, std::nullopt, std::nullopt, kLimit);
    EXPECT_TRUE(text.starts_with("diff --git a/src/a.txt b/src/a.txt")) << text;
    EXPECT_TRUE(text.ends_with("\n\nNew file docs/notes.md (untracked, not yet committed):\n\n# notes\n")) << text;
    EXPECT_EQ(text.find("pic.bin"), std::string::npos);
    EXPECT_EQ(text.find("link.txt"), std::string::npos);  // points outside the workspace
}

TEST(DiffText, NotAWorkTreeGivesNothing) {
    testsupport::TempDir plain;
    EXPECT_EQ(workspace_diff_text_bounded(plain.path(), true, std::nullopt, std::nullopt, kLimit), "");
}

TEST(DiffText, BoundCutsAtACharacterBoundary) {
    const std::string marker = "\n\n[diff truncated at ~1000000 bytes — request specific files with `file:`]";
    std::string text(999'999, 'a');
    text.append("é");  // bytes 999,999 and 1,000,000
    text.append("bb");  // 1,000,003 bytes in all
    ASSERT_EQ(text.size(), 1'000'003u);
    auto bounded = bound_diff_text(text);
    EXPECT_EQ(bounded.size(), 999'999 + marker.size());
    EXPECT_EQ(bounded.find_first_not_of('a'), 999'999u);
    EXPECT_TRUE(bounded.ends_with(marker));
    EXPECT_EQ(bound_diff_text("short"), "short");
}

}  // namespace
}  // namespace klavora::workspace_changes
