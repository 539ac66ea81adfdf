#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"

#include "src/storage/db/tests/db_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using klavora::AppError;
using klavora::db::CreateWorkspace;
using klavora::db::Db;
using klavora::db::NewProject;
using klavora::db::test_support::error_of;
using klavora::db::test_support::TestDb;
using ::testing::ElementsAre;

NewProject project(const std::string& id) { return NewProject{id, "Name " + id, id, "/p/" + id, "folder", {}, {}, {}, {}, {}}; }

CreateWorkspace workspace(const std::string& id, const std::string& project_id,
                          std::optional<std::string> dir = std::nullopt) {
    CreateWorkspace w;
    w.id = id;
    w.name = "WS " + id;
    w.project_id = project_id;
    w.mode = "code";
    w.directory_name = std::move(dir);
    w.branch = "b-" + id;
    return w;
}

std::vector<std::string> project_ids(const Db& db) {
    std::vector<std::string> out;
    for (const auto& p : db.projects().list_projects()) out.push_back(p.id);
    return out;
}

TEST(ProjectsStore, NewProjectsSortFirstAndReorderRecordsTheScheduledProject) {
    TestDb t;
    for (const char* id : {"a", "b", "c"}) t.db.projects().create_project_with_automatic_title(project(id), false);
    EXPECT_THAT(project_ids(t.db), ElementsAre("c", "b", "a"));
    EXPECT_EQ(t.count("SELECT position FROM projects WHERE id = 'a'"), -1);
    // Writing updated_at itself fires the touch trigger, so it goes away for the set-up.
    t.exec("UPDATE settings SET value = '\"b\"' WHERE key = 'scheduled_scratch_project_id';"
           "DROP TRIGGER projects_touch_updated_at; UPDATE projects SET updated_at = '2000-01-01 00:00:00'");
    t.reopen();
    t.db.projects().reorder_projects({"a", "b", "missing"});
    EXPECT_THAT(project_ids(t.db), ElementsAre("c", "a", "b"));  // c keeps -3
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'scheduled_project_placed_last'"), "\"b\"");
    EXPECT_EQ(t.text("SELECT group_concat(DISTINCT updated_at) FROM projects"), "2000-01-01 00:00:00");
}

TEST(ProjectsStore, FindRenameAndGuardedWrites) {
    TestDb t;
    auto p = project("p");
    p.source = "folder";
    t.db.projects().create_project_with_automatic_title(p, true);
    EXPECT_EQ(error_of([&] { t.db.projects().find_project("nope"); }), "No project has the id \"nope\"");
    EXPECT_EQ(error_of([&] { t.db.projects().rename_project("nope", "x"); }), "Project no longer exists");
    t.db.projects().rename_project("p", "Renamed");
    EXPECT_EQ(t.db.projects().find_project("p").name, "Renamed");
    EXPECT_EQ(t.count("SELECT project_pending FROM automatic_project_titles"), 0);
    t.db.projects().set_project_icon_if_absent("p", "emoji:a");
    t.db.projects().set_project_icon_if_absent("p", "emoji:b");
    EXPECT_EQ(t.db.projects().find_project("p").icon, "emoji:a");
    t.db.projects().set_scratch_project_remote("p", "git@x", "main", std::string("o"), std::string("n"));
    EXPECT_EQ(t.db.projects().find_project("p").remote_url, std::nullopt);  // not a scratch project
    EXPECT_EQ(error_of([&] { t.db.projects().set_project_mode_scope("p", "Both"); }), "unknown mode scope: Both");
}

TEST(ProjectsStore, ModeScopeClearsWorkspaceOverrides) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    auto w = workspace("w", "p");
    w.mode_scope = "code";
    t.db.workspaces().create_workspace(w);
    t.db.projects().set_project_mode_scope("p", "both");
    EXPECT_EQ(t.db.workspaces().find_workspace("w").mode_scope, std::nullopt);
    EXPECT_EQ(t.db.projects().find_project("p").mode_scope, "both");
}

TEST(ProjectsStore, DeleteRemovesEverythingThatHangsOffAndKeepsHistory) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.projects().create_project_with_automatic_title(project("q"), false);
    t.db.workspaces().create_workspace(workspace("w1", "p", "oslo"));
    t.db.workspaces().create_workspace(workspace("w2", "q"));
    t.exec("UPDATE workspaces SET linked_workspace_ids = '[\"w1\",\"x\"]' WHERE id = 'w2';"
           "INSERT INTO chats (id, workspace_id) VALUES ('c', 'w1');"
           "INSERT INTO chat_messages (id, chat_id, role, content) VALUES ('m', 'c', 'user', 'hi');"
           "INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort) VALUES ('q', 'c', 0, 't', 'm', 'e');"
           "INSERT INTO scheduled_tasks (id, prompt) VALUES ('t', 'x');"
           "INSERT INTO scheduled_task_runs (id, task_id, started_at, workspace_id, chat_id, turn_id) VALUES"
           " ('r', 't', 1, 'w1', 'c', 'turn');");
    t.db.projects().delete_project("p");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats") + t.count("SELECT COUNT(*) FROM chat_messages") +
                  t.count("SELECT COUNT(*) FROM chat_queue") + t.count("SELECT COUNT(*) FROM projects WHERE id = 'p'"),
              0);
    EXPECT_EQ(t.text("SELECT linked_workspace_ids FROM workspaces WHERE id = 'w2'"), "[\"x\"]");
    EXPECT_EQ(t.text("SELECT COALESCE(workspace_id, '') || COALESCE(chat_id, '') || COALESCE(turn_id, '') "
                     "FROM scheduled_task_runs"),
              "");
    auto visits = t.db.projects().list_city_visits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].workspace_id, std::nullopt);
    EXPECT_EQ(visits[0].project_id, std::nullopt);
    EXPECT_EQ(visits[0].workspace_name, "WS w1");
    EXPECT_TRUE(visits[0].deleted_at.has_value());
    EXPECT_EQ(error_of([&] { t.db.projects().delete_project("p"); }),
              "Project no longer exists");  // and changes nothing
}

TEST(ProjectsStore, FailingDeleteLeavesEverythingInPlace) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w1", "p"));
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('c', 'w1');"
           "CREATE TRIGGER block BEFORE DELETE ON workspaces BEGIN SELECT RAISE(ABORT, 'blocked'); END;");
    EXPECT_EQ(error_of([&] { t.db.projects().delete_project("p"); }), "delete project workspaces: blocked");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chats"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM city_visits"), 0);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM projects"), 1);
}

TEST(WorkspacesStore, CreateListAndFind) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w1", "p", "paris-v2"));
    t.db.workspaces().create_workspace(workspace("w2", "p"));
    EXPECT_EQ(t.count("SELECT position FROM workspaces WHERE id = 'w2'"), -2);
    auto visit = t.db.projects().list_city_visits().at(0);
    EXPECT_EQ(visit.city_id, "paris");
    EXPECT_EQ(visit.tier, "common");
    t.exec("INSERT INTO chats (id, workspace_id, updated_at) VALUES ('c', 'w1', '2999-01-01 00:00:00');"
           "UPDATE workspaces SET linked_workspace_ids = '[\"a\",2]' WHERE id = 'w2'");
    auto found = t.db.workspaces().find_workspace("w1");
    EXPECT_EQ(found.chat_count, 0);
    EXPECT_EQ(found.last_activity, found.updated_at);
    EXPECT_EQ(found.state, "initializing");
    EXPECT_EQ(found.placeholder_branch_name, "b-w1");
    auto listed = t.db.workspaces().list_workspaces(std::string("p"));
    ASSERT_EQ(listed.size(), 2u);
    auto& w1 = listed[0].id == "w1" ? listed[0] : listed[1];
    auto& w2 = listed[0].id == "w1" ? listed[1] : listed[0];
    EXPECT_EQ(w1.chat_count, 1);
    EXPECT_EQ(w1.last_activity, "2999-01-01 00:00:00");
    EXPECT_TRUE(w2.linked_workspace_ids.empty());
    EXPECT_TRUE(t.db.workspaces().list_workspaces(std::string("other")).empty());
    EXPECT_EQ(error_of([&] { t.db.workspaces().find_workspace("x"); }), "No workspace has the id \"x\"");
    auto bad = workspace("w3", "p");
    bad.mode = "Code";
    EXPECT_EQ(error_of([&] { t.db.workspaces().create_workspace(bad); }), "unknown app mode: Code");
}

TEST(WorkspacesStore, ArchiveNamingAndState) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w", "p"));
    t.db.workspaces().archive_workspace("w", std::string("abc"), std::string("br"), std::string("/wt"), std::nullopt);
    t.db.workspaces().archive_workspace("w", std::string("zzz"), std::nullopt, std::nullopt, std::nullopt);
    t.db.workspaces().set_workspace_state("w", "ready");
    auto w = t.db.workspaces().find_workspace("w");
    EXPECT_EQ(w.state, "archived");
    EXPECT_EQ(w.archive_commit, "abc");
    t.db.workspaces().unarchive_workspace("w");
    w = t.db.workspaces().find_workspace("w");
    EXPECT_EQ(w.state, "ready");
    EXPECT_EQ(w.archive_commit, std::nullopt);

    t.db.workspaces().rename_workspace("w", "Mine", true);
    t.db.workspaces().rename_workspace("w", "Mine again", false);
    EXPECT_TRUE(t.db.workspaces().find_workspace("w").user_set_workspace_name);
    EXPECT_FALSE(t.db.workspaces().rename_workspace_if_auto("w", "Auto"));

    t.db.workspaces().set_workspace_naming("w", "tokyo", std::string("tokyo"), std::string("tokyo"), false, true);
    t.db.workspaces().set_workspace_naming("w", "kyoto", std::string("kyoto"), std::nullopt, false,
                                           true);  // already named
    EXPECT_EQ(t.db.workspaces().find_workspace("w").directory_name, "tokyo");
    EXPECT_EQ(t.text("SELECT city_id || workspace_name FROM city_visits WHERE id = 'w'"), "tokyoMine again");
}

TEST(WorkspacesStore, ReorderChecksTheWholeListAndRollsBack) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.projects().create_project_with_automatic_title(project("q"), false);
    for (const char* id : {"a", "b", "c"}) t.db.workspaces().create_workspace(workspace(id, "p"));
    t.db.workspaces().create_workspace(workspace("z", "q"));
    auto positions = [&] { return t.text("SELECT group_concat(position) FROM (SELECT position FROM workspaces WHERE project_id = 'p' ORDER BY id)"); };
    std::string before = positions();
    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().reorder_workspaces("p", {"a", "b"});
              }),
              "reorder_workspaces expected 3 ids for project p, got 2");
    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().reorder_workspaces("p", {"c", "a", "z"});
              }),
              "workspace z does not belong to project p");
    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().reorder_workspaces("p", {"c", "c", "a"});
              }),
              "reorder_workspaces contains duplicate id c");
    EXPECT_EQ(positions(), before);
    t.db.workspaces().reorder_workspaces("p", {"c", "a", "b"});
    EXPECT_EQ(positions(), "1,2,0");

    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().reorder_pinned_workspaces({"a", "a"});
              }),
              "reorder_pinned_workspaces contains duplicate id a");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM settings WHERE key = 'pinned_workspaces'"), 0);
    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().reorder_pinned_workspaces({"a", "ghost"});
              }),
              "workspace ghost does not exist");
    t.db.workspaces().reorder_pinned_workspaces({"b", "a"});
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'pinned_workspaces'"), "{\"b\":true,\"a\":true}");
    t.db.workspaces().reorder_pinned_workspaces({});
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'pinned_workspaces'"), "{}");
}

TEST(WorkspacesStore, ModeScopePropagatesToBlankChatsAndTasks) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w", "p"));
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('blank', 'w'), ('used', 'w');"
           "INSERT INTO chat_messages (id, chat_id, role, content) VALUES ('m', 'used', 'user', 'x');"
           "INSERT INTO scheduled_tasks (id, prompt, target_workspace_id) VALUES ('t', 'p', 'w');");
    t.db.workspaces().set_workspace_mode_scope("w", std::string("both"));
    EXPECT_EQ(t.text("SELECT mode FROM workspaces"), "code");
    t.db.workspaces().set_workspace_mode_scope("w", std::string("klavora"));
    EXPECT_EQ(t.text("SELECT mode FROM workspaces"), "klavora");
    EXPECT_EQ(t.text("SELECT group_concat(mode) FROM (SELECT mode FROM chats ORDER BY id)"), "klavora,code");
    EXPECT_EQ(t.text("SELECT mode FROM scheduled_tasks"), "klavora");
    EXPECT_EQ(error_of([&] { t.db.workspaces().set_workspace_mode_scope("w", std::string("all")); }),
              "unknown mode scope: all");
}

TEST(WorkspacesStore, DeleteDetachesAndPrunesLinks) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("a_b", "p", "rome"));
    t.db.workspaces().create_workspace(workspace("other", "p"));
    t.db.workspaces().create_workspace(workspace("axb", "p"));
    t.db.workspaces().add_workspace_link("other", "a_b");
    t.db.workspaces().add_workspace_link("other", "axb");
    t.db.workspaces().add_workspace_link("axb", "other");
    t.db.workspaces().delete_workspace("a_b");
    EXPECT_THAT(t.db.workspaces().find_workspace("other").linked_workspace_ids, ElementsAre("axb"));
    EXPECT_THAT(t.db.workspaces().find_workspace("axb").linked_workspace_ids, ElementsAre("other"));
    auto visit = t.db.projects().list_city_visits().at(0);
    EXPECT_EQ(visit.workspace_id, std::nullopt);
    EXPECT_EQ(visit.project_id, "p");
}

TEST(WorkspacesStore, LinksAreUniqueTrimmedAndChecked) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w", "p"));
    EXPECT_EQ(error_of([&] { t.db.workspaces().add_workspace_link("w", "w"); }), "cannot link a workspace to itself");
    EXPECT_EQ(error_of([&] { t.db.workspaces().add_directory_link("w", "  \t"); }), "directory path is empty");
    EXPECT_EQ(error_of([&] { t.db.workspaces().add_directory_link("ghost", "/x"); }),
              "No workspace has the id \"ghost\"");
    t.db.workspaces().add_directory_link("w", "/src");
    t.db.workspaces().add_directory_link("w", "  /src  ");
    t.db.workspaces().remove_directory_link("w", " /src");
    EXPECT_THAT(t.db.workspaces().find_workspace("w").linked_directory_paths, ElementsAre("/src"));
    t.db.workspaces().remove_workspace_link("w", "none");
    EXPECT_EQ(t.text("SELECT linked_workspace_ids FROM workspaces"), "[]");
}

TEST(WorkspacesStore, EditorProjectLinksPinFollowersWhenTheDefaultMoves) {
    TestDb t;
    t.db.projects().create_project_with_automatic_title(project("p"), false);
    t.db.workspaces().create_workspace(workspace("w", "p"));
    t.exec("INSERT INTO chats (id, workspace_id, created_at) VALUES ('c1', 'w', '2020-01-01'), ('c2', 'w', '2020-01-02'),"
           " ('c3', 'w', '2020-01-03'), ('empty', 'w', '2020-01-04');"
           "UPDATE chats SET message_count = 1 WHERE id IN ('c1', 'c2', 'c3');"
           "UPDATE workspaces SET editor_project_path = '/old.klproject';");
    auto r =
        t.db.workspaces().set_chat_editor_project_path("c3", std::string("ignored"), std::string("/new.klproject"));
    EXPECT_EQ(r.workspace_id, "w");
    EXPECT_TRUE(r.chat_linked);
    EXPECT_THAT(r.pinned_chat_ids, ElementsAre("c1", "c2"));
    EXPECT_EQ(r.pinned_path, "/old.klproject");
    EXPECT_EQ(r.workspace_editor_project_path, "/new.klproject");
    nlohmann::ordered_json j = r;
    EXPECT_EQ(j["chatLinks"].dump(),
              R"({"c1":"/old.klproject","c2":"/old.klproject","c3":"/new.klproject","empty":null})");
    // Unlinking the chat that follows the default clears the default.
    auto u = t.db.workspaces().set_chat_editor_project_path("empty", std::nullopt, std::nullopt);
    EXPECT_EQ(u.chat_editor_project_path, "");
    EXPECT_TRUE(u.pinned_chat_ids.empty());
    EXPECT_EQ(u.workspace_editor_project_path, std::nullopt);
    // A chat that is gone falls back on the given workspace, and links only that.
    auto gone = t.db.workspaces().set_chat_editor_project_path("gone", std::string("w"), std::string("/w.klproject"));
    EXPECT_EQ(gone.workspace_id, "w");
    EXPECT_FALSE(gone.chat_linked);
    EXPECT_EQ(gone.chat_editor_project_path, std::nullopt);
    EXPECT_EQ(gone.workspace_editor_project_path, "/w.klproject");
    EXPECT_THAT(gone.pinned_chat_ids, ElementsAre());
    EXPECT_EQ(error_of([&] {
                  t.db.workspaces().set_chat_editor_project_path("gone", std::string("ghost"), std::string("/x"));
              }),
              "set_chat_editor_project_path: workspace ghost no longer exists");
    EXPECT_EQ(
        error_of([&] { t.db.workspaces().set_chat_editor_project_path("gone", std::nullopt, std::string("/x")); }),
        "set_chat_editor_project_path: chat gone no longer exists");
    EXPECT_EQ(error_of([&] { t.db.workspaces().set_chat_editor_project_path("c1", std::nullopt, std::string(" ")); }),
              "set_chat_editor_project_path: empty project path");
    EXPECT_EQ(t.text("SELECT editor_project_path FROM workspaces WHERE id = 'w'"), "/w.klproject");
    auto link = t.db.workspaces().chat_editor_link("c1");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->workspace_exists);
    EXPECT_EQ(link->chat_editor_project_path, "/old.klproject");
}

}  // namespace
