// Included files: the glob sources, gitignore matching and the copy into a worktree.

#include "src/workspaces/config/include_files.h"
#include "src/workspaces/config/tests/config_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace klavora::config {
namespace {

using test_support::ConfigFolders;
using test_support::git;
using test_support::read_file;
using test_support::write_file;

TEST(ConfigIncludeFiles, GlobSources) {
    ConfigFolders f;
    EXPECT_EQ(resolve_include_globs(f.root), std::vector<std::string>{".env*"});
    f.shared_layer("file_include_globs = \"\"\"\nconfig/*.json\n\n   secrets/  \n\"\"\"\n");
    EXPECT_EQ(resolve_include_globs(f.root), (std::vector<std::string>{"config/*.json", "secrets/"}));
    write_file(f.root / ".worktreeinclude", "# only comments\n   \n");
    EXPECT_EQ(resolve_include_globs(f.root), (std::vector<std::string>{"config/*.json", "secrets/"}));
    write_file(f.root / ".worktreeinclude", "# comment\n   \n  .env  \r\n");
    EXPECT_EQ(resolve_include_globs(f.root), std::vector<std::string>{".env"});
}

TEST(ConfigIncludeFiles, GitignoreMatching) {
    GlobMatcher m({".env*", "config/", "!config/big.json", "/top.txt", "docs/**/*.md", "a?c", "[xy]z", "bad["});
    struct Case {
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {".env", true},         {"sub/.env.local", true}, {"config/a.json", true},  {"config/big.json", false},
        {"x/config/b", true},   {"top.txt", true},        {"sub/top.txt", false},   {"docs/a/b/c.md", true},
        {"docs/c.md", true},    {"docs/c.txt", false},    {"abc", true},            {"a/c", false},
        {"yz", true},           {"wz", false},            {"bad[", false},          {"env", false},
    };
    for (const auto& c : cases) EXPECT_EQ(m.matches_file(c.path), c.matches) << c.path;
}

struct ConfigIncludeRepo : ::testing::Test {
    ConfigFolders f;
    std::filesystem::path dest = f.tmp / "worktree";

    void SetUp() override {
        f.init_repo();
        write_file(f.root / ".gitignore", ".env*\nconfig/\nbig.txt\nbin.dat\nlink.env\nnotmatched.log\n");
        write_file(f.root / "tracked.env.example", "x");
        git(f.root, "add .gitignore tracked.env.example");
        git(f.root, "commit -q -m init");
        std::filesystem::create_directories(dest);
    }
};

TEST_F(ConfigIncludeRepo, CopiesMatchingIgnoredTextFiles) {
    write_file(f.root / ".env", "A=1\n");
    write_file(f.root / "sub" / ".env.local", "B=2\n");
    write_file(f.root / "config" / "a.json", "{}");
    write_file(f.root / "config" / "big.json", "{}");
    write_file(f.root / "notmatched.log", "x");
    write_file(f.root / ".envbinary", std::string("ab\0cd", 5));
    std::string late_zero(9000, 'a');
    late_zero += '\0';
    write_file(f.root / ".env.latezero", late_zero);
    write_file(f.root / ".env.exact", std::string(kMaxIncludedFileBytes, 'x'));
    write_file(f.root / ".env.over", std::string(kMaxIncludedFileBytes + 1, 'x'));
    write_file(f.tmp / "outside.txt", "secret");
    std::filesystem::create_symlink(f.tmp / "outside.txt", f.root / ".env.link");
    ::chmod((f.root / ".env").c_str(), 0600);
    write_file(dest / "sub" / ".env.local", "existing");

    auto n = copy_included_files(f.root, dest, {".env*", "config/", "!config/big.json"});
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(read_file(dest / ".env"), "A=1\n");
    struct stat st {};
    ASSERT_EQ(::stat((dest / ".env").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(dest / "sub" / ".env.local"), "existing");
    EXPECT_TRUE(std::filesystem::exists(dest / "config" / "a.json"));
    EXPECT_FALSE(std::filesystem::exists(dest / "config" / "big.json"));
    EXPECT_TRUE(std::filesystem::exists(dest / ".env.latezero"));
    EXPECT_TRUE(std::filesystem::exists(dest / ".env.exact"));
    EXPECT_FALSE(std::filesystem::exists(dest / ".env.over"));
    EXPECT_FALSE(std::filesystem::exists(dest / ".envbinary"));
    EXPECT_EQ(std::filesystem::symlink_status(dest / ".env.link").type(), std::filesystem::file_type::not_found);
    EXPECT_FALSE(std::filesystem::exists(dest / "notmatched.log"));
    EXPECT_FALSE(std::filesystem::exists(dest / "tracked.env.example"));
}

TEST_F(ConfigIncludeRepo, NeverWritesThroughALinkInTheDestination) {
    write_file(f.root / "config" / "a.json", "{}");
    auto outside = f.tmp / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, dest / "config");
    EXPECT_EQ(copy_included_files(f.root, dest, {"config/"}), 0u);
    EXPECT_FALSE(std::filesystem::exists(outside / "a.json"));
}

TEST_F(ConfigIncludeRepo, MatchingWithALimitAndWithoutARepository) {
    for (int i = 0; i < 5; ++i) write_file(f.root / (".env." + std::to_string(i)), "x");
    EXPECT_EQ(matched_included_files(f.root, {".env*"}, 3).size(), 4u);
    EXPECT_EQ(matched_included_files(f.root, {".env*"}, 10).size(), 5u);
    EXPECT_TRUE(matched_included_files(f.root, {}, 10).empty());

    auto plain = f.tmp / "plain";
    write_file(plain / ".env", "x");
    EXPECT_TRUE(matched_included_files(plain, {".env*"}, 10).empty());
    EXPECT_EQ(copy_included_files(plain, dest, {".env*"}), 0u);
    EXPECT_THROW(git_ls_ignored(plain), std::runtime_error);
}

}  // namespace
}  // namespace klavora::config
