#include "src/storage/automatic_project_titles/automatic_project_titles.h"

#include "src/storage/db/messages.h"
#include "src/storage/db/tests/db_test_support.h"

#include <gtest/gtest.h>

namespace klavora::automatic_project_titles {
namespace {

using db::test_support::error_of;
using db::test_support::TestDb;

struct ProjectTitleFixture : ::testing::Test {
    TestDb t;
    void SetUp() override {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'New project', 'p', '/p', 'scratch');"
               "INSERT INTO projects (id, name, slug, path, source) VALUES ('q', 'Other', 'q', '/q', 'scratch');"
               "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'Lisbon', 'p', 'code');"
               "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('x', 'Porto', 'q', 'code');"
               "INSERT INTO chats (id, title, mode, workspace_id) VALUES ('c', 'Untitled', 'code', 'w');"
               "INSERT INTO chats (id, title, mode, workspace_id) VALUES ('d', 'Untitled', 'code', 'w');");
        auto w = t.db.write();
        mark(*w, "p");
    }
    bool bind_to(std::string_view ws, std::string_view chat) {
        auto w = t.db.write();
        return automatic_project_titles::bind(*w, "p", ws, chat);
    }
    void say(const std::string& chat) {
        db::AppendMessage m;
        m.id = chat + ":user";
        m.chat_id = chat;
        m.role = "user";
        m.content = "hello";
        t.db.messages().append_message(m);
    }
};

TEST_F(ProjectTitleFixture, BindRules) {
    {
        auto w = t.db.write();
        EXPECT_FALSE(automatic_project_titles::bind(*w, "q", "x", "c"));  // no record for q
    }
    EXPECT_EQ(error_of([&] { bind_to("x", "c"); }), "Automatic title target does not belong to this project");
    EXPECT_TRUE(bind_to("w", "c"));
    say("c");
    EXPECT_TRUE(bind_to("w", "c"));   // the same chat again
    EXPECT_FALSE(bind_to("w", "d"));  // the bound chat has spoken
    EXPECT_EQ(t.text("SELECT chat_id FROM automatic_project_titles"), "c");
    EXPECT_TRUE(bind_to("w", "not-yet-created") == false);
}

TEST_F(ProjectTitleFixture, AdoptRenamesProjectAndWorkspaceOnce) {
    ASSERT_TRUE(bind_to("w", "c"));
    {
        auto w = t.db.write();
        adopt(*w, "c", "SCHEDULED");
        EXPECT_EQ(applied_target(*w, "c")->workspace_id, "w");
        adopt(*w, "c", "Again");
    }
    EXPECT_EQ(t.text("SELECT name FROM projects WHERE id = 'p'"), "Scheduled task");
    EXPECT_EQ(t.text("SELECT name FROM workspaces WHERE id = 'w'"), "SCHEDULED");
    auto w = t.db.write();
    EXPECT_FALSE(automatic_project_titles::bind(*w, "p", "w", "d"));  // applied
}

TEST_F(ProjectTitleFixture, ManualProjectRenameKeepsTheUsersName) {
    ASSERT_TRUE(bind_to("w", "c"));
    t.exec("UPDATE projects SET name = 'Mine' WHERE id = 'p'");
    auto w = t.db.write();
    EXPECT_EQ(applied_target(*w, "c"), std::nullopt);
    adopt(*w, "c", "Trailer cut");
    EXPECT_EQ(t.text("SELECT name FROM projects WHERE id = 'p'"), "Mine");
    EXPECT_EQ(t.text("SELECT name FROM workspaces WHERE id = 'w'"), "Trailer cut");
    EXPECT_EQ(t.text("SELECT applied FROM automatic_project_titles"), "1");
}

}  // namespace
}  // namespace klavora::automatic_project_titles
