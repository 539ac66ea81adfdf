#include "src/workspaces/file_search/search_index.h"

#include "src/base/error/error.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fsearch = klavora::file_search;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, const std::string& text = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::vector<std::string> rels(const fsearch::IndexList& list) {
    std::vector<std::string> out;
    for (const auto& e : *list) out.push_back(e.rel_path);
    return out;
}

class IndexTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    fs::path root;
    void SetUp() override {
        // No global excludes from the machine running the tests.
        env.set("HOME", (tmp / "home").string()).set("XDG_CONFIG_HOME", (tmp / "home" / ".config").string());
        root = tmp / "ws";
        fs::create_directories(root);
    }
    std::vector<std::string> index() { return rels(fsearch::build_index(root.string())); }
};

}  // namespace

TEST_F(IndexTest, RootMustBeAFolder) {
    touch(tmp / "file.txt");
    for (auto bad : {(tmp / "file.txt").string(), (tmp / "missing").string()}) {
        try {
            fsearch::build_index(bad);
            FAIL();
        } catch (const klavora::AppError& e) {
            EXPECT_EQ(e.text(), "fuzzy_search_files: not a directory: " + bad);
        }
    }
    EXPECT_TRUE(index().empty());
}

TEST_F(IndexTest, WalkOrderAndWhatIsNeverListed) {
    touch(root / "b.txt");
    touch(root / "a" / "z.txt");
    touch(root / "Beta.md");
    touch(root / "alpha.md");
    touch(root / ".env");
    touch(root / ".git" / "HEAD");
    touch(root / "sub" / ".git", "gitdir: /nowhere\n");
    touch(root / "sub" / "node_modules" / "x.js");
    touch(root / "node_modules" / "y.js");
    fs::create_directory_symlink(root / "a", root / "link");
    auto list = fsearch::build_index(root.string());
    EXPECT_EQ(rels(list), (std::vector<std::string>{".env", "a", "alpha.md", "b.txt", "Beta.md", "link", "sub", "a/z.txt"}));
    for (const auto& e : *list) {
        EXPECT_EQ(e.is_dir, e.rel_path == "a" || e.rel_path == "sub") << e.rel_path;
        EXPECT_EQ(e.abs_path, (root / e.rel_path).string());
    }
    // The root is taken as given, also with a trailing slash.
    EXPECT_EQ(fsearch::build_index(root.string() + "/")->front().abs_path, root.string() + "/.env");
}

TEST_F(IndexTest, GitRulesApplyEvenOutsideARepository) {
    touch(root / ".gitignore", "*.log\n!keep.log\n/build/\ndocs/**/draft.md\n# comment\ncache/\n");
    touch(root / "x.log");
    touch(root / "keep.log");
    touch(root / "build" / "out.o");
    touch(root / "src" / "build" / "kept.c");
    touch(root / "docs" / "a" / "b" / "draft.md");
    touch(root / "docs" / "draft.md");
    touch(root / "deep" / "cache" / "c.bin");
    touch(root / "deep" / "cache.txt");
    touch(root / "deep" / ".ignore", "*.txt\n");
    auto names = index();
    auto has = [&](const std::string& r) { return std::find(names.begin(), names.end(), r) != names.end(); };
    EXPECT_FALSE(has("x.log"));
    EXPECT_TRUE(has("keep.log"));
    EXPECT_FALSE(has("build"));
    EXPECT_TRUE(has("src/build/kept.c"));
    EXPECT_FALSE(has("docs/a/b/draft.md"));
    EXPECT_FALSE(has("docs/draft.md"));  // "**" also matches no folders at all
    EXPECT_FALSE(has("deep/cache"));
    EXPECT_FALSE(has("deep/cache.txt"));  // the folder's own .ignore
    EXPECT_TRUE(has(".gitignore"));
}

TEST_F(IndexTest, RulesAboveTheRootAndOfTheRepositoryApply) {
    auto repo = tmp / "repo";
    touch(repo / ".git" / "info" / "exclude", "secret.txt\n");
    touch(repo / ".gitignore", "ws/generated/\n*.tmp\n");
    touch(repo / "ws" / "generated" / "g.c");
    touch(repo / "ws" / "secret.txt");
    touch(repo / "ws" / "a.tmp");
    touch(repo / "ws" / "main.c");
    touch(tmp / "home" / ".config" / "git" / "ignore", "*.swp\n");
    touch(repo / "ws" / "main.c.swp");
    EXPECT_EQ(rels(fsearch::build_index((repo / "ws").string())), (std::vector<std::string>{"main.c"}));
}

TEST_F(IndexTest, MediaFolderIsListedDespiteGitRules) {
    touch(root / ".gitignore", "media/\n");
    touch(root / "media" / "clips" / "intro.mov");
    touch(root / "media" / ".hidden.wav");
    touch(root / "media" / ".DS_Store");
    touch(root / "media" / "clips" / ".DS_Store");
    EXPECT_EQ(index(), (std::vector<std::string>{".gitignore", "media", "media/.hidden.wav", "media/clips",
                                                 "media/clips/intro.mov"}));
}

TEST_F(IndexTest, ListIsCappedAndCachedUntilInvalidated) {
    for (int i = 0; i < 40005; ++i) touch(root / "many" / std::to_string(i));
    touch(root / ".gitignore", "media/\n");
    touch(root / "media" / "late.mov");
    auto list = fsearch::build_index(root.string());
    EXPECT_EQ(list->size(), fsearch::kMaxEntries);
    EXPECT_EQ(std::count_if(list->begin(), list->end(), [](const auto& e) { return e.rel_path.starts_with("media/"); }), 0);

    fsearch::SearchIndex index;
    auto first = index.get_or_build(root.string());
    EXPECT_EQ(index.get_or_build(root.string() + "/"), first);  // the same key, from the cache
    index.invalidate(root.string());
    EXPECT_NE(index.get_or_build(root.string()), first);
    EXPECT_EQ(index.generation(), 1u);
}
