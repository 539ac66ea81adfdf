#include "src/ui_commands/chat_commands/project_rules.h"

#include "src/storage/db/tests/db_test_support.h"

#include "platform/fs/fs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klavora::chat_commands {
namespace {

TEST(ProjectRules, SlugBase) {
    for (const auto& [in, out] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"  Hello, World!  ", "hello-world"}, {"***", "project"}, {"a_b/c d", "a-b-c-d"}, {" My  App ", "my--app"},
             {"Ünïcode 2", "ncode-2"}})
        EXPECT_EQ(slug_base(in), out) << in;
}

TEST(ProjectRules, UniqueSlugSkipsTakenSlugsAndLeftoverFolders) {
    db::test_support::TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('1', 'a', 'app', '/a', 'scratch');"
           "INSERT INTO projects (id, name, slug, path, source) VALUES ('2', 'b', 'app-2', '/b', 'scratch');");
    EXPECT_EQ(unique_slug(t.db, "App"), "app-3");
    stdfs::create_directories(t.tmp / "data" / "projects" / "app-3");
    EXPECT_EQ(unique_slug(t.db, "App"), "app-4");
}

TEST(ProjectRules, RepositoryIdentityAndLinkKind) {
    struct Case {
        std::string_view ref;
        std::optional<std::string> owner, name;
        std::string_view kind;
    };
    for (const auto& c : std::vector<Case>{
             {"https://github.com/acme/tool.git", "acme", "tool", "https"},
             {"git@github.com:acme/tool", "acme", "tool", "ssh"},
             {"acme/tool/", "acme", "tool", "other"},
             {"acme/tool.git", "acme", "tool", "shorthand"},
             {"ssh://server/acme/tool.git", std::nullopt, "tool", "ssh"},
             {"https://example.org/x/app.git/", std::nullopt, "app", "https"},
             {"tool", std::nullopt, "tool", "other"},
             {"tool.git.git", std::nullopt, "tool.git", "other"},
             {"github.com", std::nullopt, "github.com", "other"},
             {"   ", std::nullopt, std::nullopt, "other"},
             {"https://example.org/x/..", std::nullopt, "..", "https"},
         }) {
        auto id = parse_repo_identity(c.ref);
        EXPECT_EQ(id.owner, c.owner) << c.ref;
        EXPECT_EQ(id.name, c.name) << c.ref;
        EXPECT_EQ(clone_link_kind(c.ref), c.kind) << c.ref;
    }
}

TEST(ProjectRules, CloneProgressLines) {
    auto p = parse_clone_progress("Receiving objects:  45% (450/1000)");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->prefix, "Receiving objects:  ");
    EXPECT_EQ(p->pct, 45);
    EXPECT_EQ(parse_clone_progress("remote: Counting objects: 100% (5/5), done.")->pct, 100);
    for (auto line : {"50 %", "Receiving 300%", "Cloning into 'app'...", "1000%"})
        EXPECT_EQ(parse_clone_progress(line), std::nullopt) << line;
}

TEST(ProjectRules, ReservedNamesAndRenames) {
    for (auto n : {"Scheduled", " SCHEDULED ", "scheduled"}) EXPECT_TRUE(is_reserved_project_name(n)) << n;
    EXPECT_FALSE(is_reserved_project_name("Schedüled"));
    EXPECT_TRUE(may_retain_reserved_project_name("scheduled", "Scheduled", "scratch", "/x"));
    EXPECT_FALSE(may_retain_reserved_project_name("scheduled", "Other", "scratch", "/x/Scheduled"));
    EXPECT_TRUE(may_retain_reserved_project_name("scheduled", "Other", "github", "/x/Scheduled"));
    EXPECT_FALSE(may_retain_reserved_project_name("scheduled", "Other", "folder", "/"));
    EXPECT_EQ(rename_refusal("p", "", std::string("p")), "project name is empty");
    EXPECT_EQ(rename_refusal("p", "x", std::string("p")), "the Scheduled project can't be renamed");
    EXPECT_EQ(rename_refusal("p", "x", std::nullopt), std::nullopt);
    for (auto s : {"cancelled", "Done", ""})
        EXPECT_EQ(db::test_support::error_of([&] { validate_workspace_progress_status(s); }),
                  std::string("invalid workspace progress status: ") + s);
    validate_workspace_progress_status("in-review");
}

TEST(ProjectRules, ScratchFolderFailureNamesTheProjectKind) {
    db::test_support::TestDb t;
    stdfs::create_directories(t.tmp / "data");
    platform::fs::atomic_write(t.tmp / "data" / "projects", "not a folder");
    auto folder = (t.tmp / "data" / "projects" / "scheduled").string();
    for (auto [label, prefix] : {std::pair{kProjectDirLabel, "create project dir "},
                                 std::pair{kScheduledProjectDirLabel, "create scheduled project dir "}})
        EXPECT_THAT(db::test_support::error_of([&] { prepare_scratch_project(t.db, "Scheduled", std::nullopt, label); }),
                    ::testing::StartsWith(prefix + folder + ": "));
    EXPECT_EQ(platform::fs::read_file(t.tmp / "data" / "projects"), "not a folder");
}

TEST(ProjectRules, ScratchSeedsAreRecognisedAndRemoved) {
    db::test_support::TestDb t;
    auto p = prepare_scratch_project(t.db, "My App", std::nullopt);
    EXPECT_EQ(p.slug, "my-app");
    EXPECT_EQ(p.source, "scratch");
    EXPECT_EQ(p.mode_scope, "both");
    EXPECT_TRUE(p.created_at.empty());
    stdfs::path folder = p.path;
    EXPECT_EQ(platform::fs::read_file(folder / ".context" / ".gitignore"), kContextGitignore);
    EXPECT_EQ(platform::fs::read_file(folder / ".gitignore"), "/.context/\nnode_modules/\ndist/\n.DS_Store\n.env\n");
    // The row was never stored, but the folder keeps the slug taken.
    EXPECT_EQ(prepare_scratch_project(t.db, "My App", std::nullopt).slug, "my-app-2");
    EXPECT_TRUE(holds_only_scratch_seeds(folder));

    platform::fs::atomic_write(folder / ".context" / "todos.md", "x");
    EXPECT_FALSE(holds_only_scratch_seeds(folder));
    platform::fs::atomic_write(folder / ".context" / "todos.md", "");
    platform::fs::atomic_write(folder / "notes.txt", "");
    EXPECT_FALSE(holds_only_scratch_seeds(folder));
    remove_scratch_seeds(folder);
    EXPECT_TRUE(stdfs::exists(folder / "notes.txt"));  // other files keep the folder
    EXPECT_FALSE(stdfs::exists(folder / ".context"));
    stdfs::remove(folder / "notes.txt");
    remove_scratch_seeds(folder);
    EXPECT_FALSE(stdfs::exists(folder));
    EXPECT_TRUE(holds_only_scratch_seeds(folder));  // a missing folder holds only seeds

    EXPECT_TRUE(scratch_gitignore_text("\r\n/.context/\r\n  dist/ \r\n\n.env"));
    EXPECT_FALSE(scratch_gitignore_text("/.context/\nbuild/\n"));
    auto big = t.tmp / "big";
    platform::fs::atomic_write(big, std::string(4097, 'a'));
    EXPECT_EQ(seed_text(big), std::nullopt);
}

}  // namespace
}  // namespace klavora::chat_commands
