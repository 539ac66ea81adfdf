// Review-comment commands driven through the dispatcher against a chat.db in a temp folder.

#include "src/ui_commands/review_commands/register.h"

#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace klavora::review_commands {
namespace {

struct ReviewCommands : ::testing::Test {
    db::test_support::TestDb t;
    ReviewCommands() { t.exec("INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'W', 'p', 'code')"); }

    nlohmann::json one(const std::string& cmd, const nlohmann::json& payload) {
        return testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                             cmd, payload);
    }
    nlohmann::json add(const std::string& id, const std::string& side, const nlohmann::json& end_line = nullptr) {
        return one("review_comment_add", {{"args",
                                           {{"id", id}, {"workspaceId", "w"}, {"filePath", "/r/a.cpp"},
                                            {"relPath", "a.cpp"}, {"line", 3}, {"endLine", end_line},
                                            {"side", side}, {"body", "fix " + id}}}});
    }
    std::string statuses() const {
        return t.text("SELECT group_concat(id || '=' || status, ',') FROM (SELECT * FROM review_comments ORDER BY id)");
    }
};

TEST_F(ReviewCommands, ACommentNeedsItsWorkspace) {
    auto out = one("review_comment_add", {{"args", {{"id", "x"}, {"workspaceId", "gone"}, {"filePath", "/r/a.cpp"},
                                                    {"relPath", "a.cpp"}, {"line", 3}, {"side", "new"}, {"body", "b"}}}});
    EXPECT_EQ(out["error"], "Workspace no longer exists");
    EXPECT_EQ(t.count("SELECT count(*) FROM review_comments"), 0);
}

TEST_F(ReviewCommands, AddNormalisesTheSideAndListsInKeyOrder) {
    EXPECT_EQ(add("a", "old", 5)["ok"], true);
    EXPECT_EQ(add("b", "OLD")["ok"], true);
    EXPECT_EQ(add("c", "sideways")["ok"], true);
    EXPECT_EQ(t.text("SELECT group_concat(side, ',') FROM (SELECT side FROM review_comments ORDER BY id)"),
              "old,new,new");
    auto list = one("review_comments_list", {{"workspaceId", "w"}});
    ASSERT_EQ(list["value"].size(), 3u);
    const auto& first = list["value"][0];
    EXPECT_EQ(first["endLine"], 5);
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["author"], "user");
    EXPECT_TRUE(first["chatSessionId"].is_null());
    EXPECT_TRUE(one("review_comments_list", {{"workspaceId", "other"}})["value"].empty());
    // A duplicate id is a database failure, not a silent overwrite.
    EXPECT_EQ(add("a", "new")["ok"], false);
    EXPECT_EQ(t.text("SELECT body FROM review_comments WHERE id = 'a'"), "fix a");
}

TEST_F(ReviewCommands, HiddenCommentsStayHiddenAndSentOnesReopenOnEdit) {
    add("a", "new");
    add("b", "new");
    add("c", "new");
    EXPECT_EQ(one("review_comments_mark_sent", {{"ids", {"a", "b", "missing"}}})["ok"], true);
    EXPECT_EQ(statuses(), "a=sent,b=sent,c=pending");
    EXPECT_EQ(one("review_comment_update", {{"args", {{"id", "a"}, {"body", "again"}}}})["ok"], true);
    EXPECT_EQ(one("review_comment_delete", {{"id", "b"}})["ok"], true);
    EXPECT_EQ(one("review_comment_update", {{"args", {{"id", "b"}, {"body", "resurrect"}}}})["ok"], true);
    EXPECT_EQ(one("review_comment_update", {{"args", {{"id", "zzz"}, {"body", "x"}}}})["ok"], true);
    EXPECT_EQ(statuses(), "a=pending,b=hidden,c=pending");
    EXPECT_EQ(t.text("SELECT body FROM review_comments WHERE id = 'b'"), "fix b");
    auto list = one("review_comments_list", {{"workspaceId", "w"}})["value"];
    ASSERT_EQ(list.size(), 2u);
    for (const auto& c : list) EXPECT_NE(c["id"], "b");
}

TEST_F(ReviewCommands, MarkSentIsAllOrNothing) {
    add("a", "new");
    add("b", "new");
    // A statement that fails part-way rolls back the ones already marked.
    t.exec("CREATE TRIGGER refuse_b BEFORE UPDATE ON review_comments WHEN NEW.id = 'b' "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto out = one("review_comments_mark_sent", {{"ids", {"a", "b"}}});
    EXPECT_EQ(out["ok"], false);
    EXPECT_NE(out["error"].get<std::string>().find("refused"), std::string::npos);
    EXPECT_EQ(statuses(), "a=pending,b=pending");
}

}  // namespace
}  // namespace klavora::review_commands
