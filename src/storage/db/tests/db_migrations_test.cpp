#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/base/error/error.h"

#include "src/storage/db/tests/db_test_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using klavora::db::Db;
using klavora::db::test_support::raw_conn;
using klavora::db::test_support::TestDb;

constexpr const char* kNow = "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
                             "updated_at TEXT NOT NULL DEFAULT (datetime('now'))";

// A version-2 file as an earlier build left it: fewer columns, a NOT NULL mode scope, no triggers.
void write_older_layout(const std::filesystem::path& file) {
    auto c = raw_conn(file);
    c->exec(fmt::format(
        "PRAGMA user_version = 2;"
        "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, slug TEXT NOT NULL UNIQUE, path TEXT NOT NULL, {0});"
        "CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT 'Untitled', project_id TEXT NOT NULL,"
        " mode_scope TEXT NOT NULL DEFAULT 'both', {0});"
        "CREATE TABLE chats (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT 'Untitled', workspace_id TEXT NOT NULL,"
        " model_id TEXT, effort TEXT, plan_mode INTEGER NOT NULL DEFAULT 0, provider_session_id TEXT,"
        " agent_type TEXT NOT NULL DEFAULT 'claude', {0});"
        "CREATE TABLE chat_messages (id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL,"
        " tool_results TEXT, started_at INTEGER, ended_at INTEGER, is_partial INTEGER NOT NULL DEFAULT 0,"
        " created_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, {0});"
        "CREATE TABLE workspace_setup_runs (workspace_id TEXT PRIMARY KEY, project_id TEXT NOT NULL, command TEXT NOT NULL,"
        " status TEXT NOT NULL DEFAULT 'running', exit_code INTEGER, output TEXT NOT NULL DEFAULT '',"
        " started_at TEXT NOT NULL DEFAULT (datetime('now')), ended_at TEXT);"
        "CREATE TABLE review_comments (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, chat_session_id TEXT,"
        " file_path TEXT NOT NULL, rel_path TEXT NOT NULL, line INTEGER NOT NULL, end_line INTEGER,"
        " side TEXT NOT NULL DEFAULT 'new', body TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending',"
        " created_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "CREATE TABLE scheduled_tasks (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT 'Scheduled task', prompt TEXT NOT NULL,"
        " enabled INTEGER NOT NULL DEFAULT 1, agent_type TEXT NOT NULL DEFAULT 'claude', model_id TEXT, effort TEXT,"
        " plan_mode INTEGER NOT NULL DEFAULT 0, auto_mode INTEGER NOT NULL DEFAULT 1, fast_mode INTEGER NOT NULL DEFAULT 0,"
        " project_id TEXT, base_branch TEXT, workspace_strategy TEXT NOT NULL DEFAULT 'fresh', reused_workspace_id TEXT,"
        " schedule_kind TEXT NOT NULL DEFAULT 'once', cron TEXT, timezone TEXT, next_run_at INTEGER, last_run_at INTEGER,"
        " last_run_status TEXT, consecutive_failures INTEGER NOT NULL DEFAULT 0, auto_paused_at INTEGER,"
        " keep_runs INTEGER, max_run_minutes INTEGER, {0});"
        "CREATE TABLE scheduled_task_runs (id TEXT PRIMARY KEY, task_id TEXT NOT NULL, workspace_id TEXT, chat_id TEXT,"
        " turn_id TEXT, status TEXT NOT NULL DEFAULT 'running', skip_reason TEXT, trigger_kind TEXT NOT NULL DEFAULT"
        " 'scheduled', error TEXT, started_at INTEGER NOT NULL, finished_at INTEGER,"
        " created_at TEXT NOT NULL DEFAULT (datetime('now')));"
        "INSERT INTO settings (key, value) VALUES ('app_mode', '\"klavora\"');"
        "INSERT INTO projects (id, name, slug, path) VALUES ('p1', 'P', 'p', '/p');"
        "INSERT INTO workspaces (id, project_id, mode_scope, updated_at) VALUES"
        " ('w1', 'p1', 'both', '2001-01-01 00:00:00'), ('w2', 'p1', 'code', '2001-01-01 00:00:00'),"
        " ('w3', 'p1', 'klavora', '2001-01-01 00:00:00');"
        "INSERT INTO chats (id, workspace_id, updated_at) VALUES ('c1', 'w1', '2001-01-01 00:00:00'),"
        " ('c2', 'w1', '2001-01-01 00:00:00');"
        "INSERT INTO chat_messages (id, chat_id, role, content, started_at) VALUES"
        " ('m1', 'c1', 'user', 'older', 2000), ('m2', 'c1', 'user', 'newer', 1000), ('m3', 'c1', 'assistant', '[]', 3000);"
        "INSERT INTO workspace_setup_runs (workspace_id, project_id, command) VALUES ('w1', 'p1', 'make');"
        "INSERT INTO scheduled_tasks (id, prompt, workspace_strategy, reused_workspace_id, schedule_kind) VALUES"
        " ('t1', 'go', 'reuse', 'w1', 'once');"
        "INSERT INTO scheduled_task_runs (id, task_id, status, started_at, workspace_id, chat_id) VALUES"
        " ('r1', 't1', 'success', 1700000000000, 'w1', 'c1'), ('r2', 't1', 'error', 5, 'gone', 'c1'),"
        " ('r3', 't1', 'skipped', 7, NULL, 'gone-chat');",
        kNow));
}

TEST(DbMigrations, OlderLayoutIsBroughtUpToTheCurrentSchema) {
    TestDb t;
    t.db = Db();
    t.bundle.reset();
    std::filesystem::remove(t.file);
    std::filesystem::remove(t.file.string() + "-wal");
    std::filesystem::remove(t.file.string() + "-shm");
    write_older_layout(t.file);
    t.open();

    // Columns and the nullable mode scope.
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM pragma_table_info('workspaces') WHERE name = 'pinned_position'"), 1);
    EXPECT_EQ(t.count("SELECT \"notnull\" FROM pragma_table_info('workspaces') WHERE name = 'mode_scope'"), 0);
    EXPECT_EQ(t.text("SELECT group_concat(COALESCE(mode_scope, 'NULL'), ',') FROM (SELECT mode_scope FROM workspaces "
                     "ORDER BY id)"),
              "NULL,code,klavora");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'workspaces_touch_updated_at'"), 1);
    // One-time backfills.
    EXPECT_EQ(t.text("SELECT group_concat(mode) FROM workspaces"), "klavora,klavora,klavora");
    EXPECT_EQ(t.text("SELECT mode FROM chats WHERE id = 'c2'"), "klavora");
    EXPECT_EQ(t.text("SELECT mode FROM scheduled_tasks"), "klavora");
    EXPECT_EQ(t.count("SELECT message_count FROM chats WHERE id = 'c1'"), 2);
    EXPECT_EQ(t.text("SELECT last_user_message_content FROM chats WHERE id = 'c1'"), "older");
    EXPECT_EQ(t.count("SELECT system_instruction_pending FROM chats WHERE id = 'c1'"), 1);
    EXPECT_EQ(t.count("SELECT system_instruction_pending FROM chats WHERE id = 'c2'"), 0);
    // Repairs never move a row in the recency order.
    EXPECT_EQ(t.text("SELECT updated_at FROM chats WHERE id = 'c1'"), "2001-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT group_concat(DISTINCT updated_at) FROM workspaces"), "2001-01-01 00:00:00");
    // Run and task repairs.
    EXPECT_EQ(t.text("SELECT status FROM workspace_setup_runs"), "error");
    EXPECT_EQ(t.text("SELECT workspace_strategy || ':' || COALESCE(reused_workspace_id, 'NULL') FROM scheduled_tasks"),
              "fresh:NULL");
    EXPECT_EQ(t.count("SELECT seen_at FROM scheduled_task_runs WHERE id = 'r1'"), 1700000000000);
    EXPECT_EQ(t.text("SELECT COALESCE(workspace_id, 'NULL') || COALESCE(chat_id, 'NULL') FROM scheduled_task_runs "
                     "WHERE id = 'r2'"),
              "NULLNULL");
    EXPECT_EQ(t.text("SELECT COALESCE(chat_id, 'NULL') FROM scheduled_task_runs WHERE id = 'r3'"), "NULL");

    // A second opening changes nothing more; seen_at of a later unseen run stays NULL.
    t.exec("INSERT INTO scheduled_task_runs (id, task_id, status, started_at) VALUES ('r4', 't1', 'success', 9)");
    t.reopen();
    EXPECT_EQ(t.text("SELECT COALESCE(seen_at, 'NULL') FROM scheduled_task_runs WHERE id = 'r4'"), "NULL");
}

TEST(DbMigrations, AppModeBackfillReadsOnlyAJsonString) {
    struct Case {
        const char* stored;
        const char* marker;
        const char* expected;
    } cases[] = {{"klavora", nullptr, "code"},
                 {"\"design\"", nullptr, "code"},
                 {"\"klavora\"", "true", "code"},
                 {"\"klavora\"", "false", "klavora"}};
    for (const auto& c : cases) {
        TestDb t;
        t.exec(fmt::format("DELETE FROM settings WHERE key = 'app_modes_v1_backfilled';"
                           "UPDATE settings SET value = '{}' WHERE key = 'app_mode';"
                           "INSERT INTO projects (id, name, slug, path) VALUES ('p', 'P', 'p', '/p');"
                           "INSERT INTO workspaces (id, project_id) VALUES ('w', 'p');",
                           c.stored));
        if (c.marker)
            t.exec(fmt::format("INSERT INTO settings (key, value) VALUES ('project_surfaces_v1_backfilled', '{}')",
                               c.marker));
        t.reopen();
        EXPECT_EQ(t.text("SELECT mode FROM workspaces"), c.expected) << c.stored << " " << (c.marker ? c.marker : "-");
    }
}

TEST(DbMigrations, StartupRepairsResetRunStateAndPauseQueues) {
    TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path) VALUES ('p', 'P', 'p', '/p');"
           "INSERT INTO workspaces (id, project_id, state) VALUES ('w', 'p', 'setting_up'), ('w2', 'p', 'archived');"
           "INSERT INTO chats (id, workspace_id, run_status, queue_paused_at) VALUES"
           " ('a', 'w', 'working', NULL), ('b', 'w', 'cancelling', '2000-01-01 00:00:00');"
           "INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort) VALUES"
           " ('q1', 'a', 0, 't', 'm', 'e'), ('q2', 'b', 0, 't', 'm', 'e'), ('q3', 'ghost', 0, 't', 'm', 'e');"
           "UPDATE workspaces SET manual_status = 'cancelled', derived_status = 'cancelled' WHERE id = 'w';");
    t.reopen();
    EXPECT_EQ(t.text("SELECT group_concat(run_status) FROM chats"), "idle,idle");
    EXPECT_NE(t.text("SELECT queue_paused_at FROM chats WHERE id = 'a'"), "<null>");
    EXPECT_EQ(t.text("SELECT queue_paused_at FROM chats WHERE id = 'b'"), "2000-01-01 00:00:00");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chat_queue WHERE id = 'q3'"), 0);
    EXPECT_EQ(t.text("SELECT state || manual_status || derived_status FROM workspaces WHERE id = 'w'"),
              "readycanceledcanceled");
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w2'"), "archived");
}

TEST(DbMigrations, CityVisitsAreBackfilledOnceAndRepaired) {
    TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path) VALUES ('p', 'P', 'p', '/p');"
           "INSERT INTO workspaces (id, name, project_id, directory_name, created_at) VALUES"
           " ('w', 'Work', 'p', 'lisbon-v12', '2020-01-01 00:00:00');"
           "INSERT INTO city_visits (id, city_id, directory_name, tier, catalog_version, workspace_id, workspace_name,"
           " project_id) VALUES ('old', 'rome', 'rome', 'legacy', 3, 'deleted-ws', 'Gone', 'deleted-project');");
    t.reopen();
    t.reopen();
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM city_visits WHERE workspace_id = 'w'"), 1);
    EXPECT_EQ(t.text("SELECT city_id || '|' || tier || '|' || catalog_version || '|' || visited_at FROM city_visits "
                     "WHERE id = 'w'"),
              "lisbon|common|3|2020-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT COALESCE(workspace_id, 'NULL') || COALESCE(project_id, 'NULL') FROM city_visits "
                     "WHERE id = 'old'"),
              "NULLNULL");
    EXPECT_NE(t.text("SELECT deleted_at FROM city_visits WHERE id = 'old'"), "<null>");
}

TEST(DbMigrations, PathBackedAttachmentsAreCompactedOnce) {
    TestDb t;
    std::string envelope(klavora::db::kUserMessageMarker);
    envelope += R"({"type":"klavora.user-message","version":1,"text":"hi","attachments":[)";
    envelope += R"({"kind":"image","path":"/a.png","base64":"QUJD","name":"a"},)"
                R"({"kind":"paste","path":"","content":"keep"}]})";
    t.exec("DELETE FROM settings WHERE key = 'migration_attachment_content_compacted_v2';"
           "INSERT INTO projects (id, name, slug, path) VALUES ('p', 'P', 'p', '/p');"
           "INSERT INTO workspaces (id, project_id) VALUES ('w', 'p');"
           "INSERT INTO chats (id, workspace_id) VALUES ('c', 'w');"
           "INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort, attachments) VALUES"
           " ('q', 'c', 0, 't', 'm', 'e', '[{\"kind\":\"file\",\"path\":\"/f\",\"content\":\"x\",\"size\":1}]');");
    {
        auto c = t.db.write();
        c->prepare("INSERT INTO chat_messages (id, chat_id, role, content) VALUES ('m', 'c', 'user', ?1)")
            .bind_all(envelope)
            .run();
        c->prepare("UPDATE chats SET composer_draft = ?1 WHERE id = 'c'").bind_all(envelope).run();
    }
    t.reopen();
    std::string expected(klavora::db::kUserMessageMarker);
    expected += R"({"type":"klavora.user-message","version":1,"text":"hi","attachments":[)";
    expected += R"({"kind":"image","path":"/a.png","name":"a"},{"kind":"paste","path":"","content":"keep"}]})";
    EXPECT_EQ(t.text("SELECT content FROM chat_messages"), expected);
    EXPECT_EQ(t.text("SELECT composer_draft FROM chats"), expected);
    EXPECT_EQ(t.text("SELECT attachments FROM chat_queue"), R"([{"kind":"file","path":"/f","size":1}])");
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'migration_attachment_content_compacted_v2'"), "true");
}

TEST(DbMigrations, ColumnHelpersAreExactAndIdempotent) {
    testsupport::TempDir tmp;
    auto c = raw_conn(tmp / "x.db");
    c->exec("CREATE TABLE runs (id TEXT)");
    EXPECT_FALSE(klavora::db::column_exists(*c, "runs", "seen_at"));
    klavora::db::add_column_if_missing(*c, "runs", "seen_at", "INTEGER");
    klavora::db::add_column_if_missing(*c, "runs", "seen_at", "INTEGER");
    EXPECT_TRUE(klavora::db::column_exists(*c, "runs", "seen_at"));
    EXPECT_FALSE(klavora::db::column_exists(*c, "runs", "SEEN_AT"));
    EXPECT_FALSE(klavora::db::column_exists(*c, "missing", "id"));
    try {
        klavora::db::add_column_if_missing(*c, "missing", "x", "TEXT");
        FAIL();
    } catch (const klavora::AppError& e) {
        EXPECT_EQ(std::string(e.what()), "ALTER TABLE missing ADD COLUMN x: no such table: missing");
    }
}

TEST(DbMigrations, UnopenableFileNamesTheFailedStep) {
    testsupport::TempDir tmp;
    try {
        Db::open_file(tmp / "no-such-folder" / "chat.db");
        FAIL();
    } catch (const klavora::AppError& e) {
        EXPECT_EQ(std::string(e.what()), "build write pool: unable to open database file");
    }
}

TEST(DbSchema, TouchTriggersMoveOnlyOnContentChanges) {
    TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path, updated_at) VALUES ('p', 'P', 'p', '/p', '2000-01-01 00:00:00');"
           "INSERT INTO workspaces (id, project_id, updated_at) VALUES ('w', 'p', '2000-01-01 00:00:00');"
           "INSERT INTO chats (id, workspace_id, updated_at) VALUES ('c', 'w', '2000-01-01 00:00:00');"
           "UPDATE projects SET position = 5; UPDATE projects SET icon = 'emoji:x';"
           "UPDATE workspaces SET pinned_position = 3, state = 'archived';"
           "UPDATE chats SET title = 'renamed';");
    EXPECT_EQ(t.text("SELECT updated_at FROM projects"), "2000-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT updated_at FROM workspaces"), "2000-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT updated_at FROM chats"), "2000-01-01 00:00:00");  // no messages yet
    EXPECT_EQ(t.text("SELECT state FROM chat_title_generation WHERE chat_id = 'c'"), "manual");
    t.exec("UPDATE projects SET name = 'Q'; UPDATE workspaces SET name = 'W';");
    EXPECT_NE(t.text("SELECT updated_at FROM projects"), "2000-01-01 00:00:00");
    EXPECT_NE(t.text("SELECT updated_at FROM workspaces"), "2000-01-01 00:00:00");
}

TEST(DbSchema, DenormalisedChatColumnsFollowUserRows) {
    TestDb t;
    t.exec("INSERT INTO chats (id, workspace_id) VALUES ('c', 'w');"
           "INSERT INTO chat_messages (id, chat_id, role, content, started_at) VALUES ('a', 'c', 'user', 'later', 5000);"
           "INSERT INTO chat_messages (id, chat_id, role, content, started_at) VALUES ('b', 'c', 'user', 'earlier', 10);"
           "INSERT INTO chat_messages (id, chat_id, role, content) VALUES ('x', 'c', 'assistant', '[]');");
    EXPECT_EQ(t.count("SELECT message_count FROM chats"), 2);
    EXPECT_EQ(t.text("SELECT last_user_message_content FROM chats"), "later");
    t.exec("UPDATE chat_messages SET content = 'edited' WHERE id = 'a'");
    EXPECT_EQ(t.text("SELECT last_user_message_content FROM chats"), "edited");
    t.exec("DELETE FROM chat_messages WHERE id IN ('a', 'b'); UPDATE chats SET message_count = 0;"
           "DELETE FROM chat_messages WHERE id = 'x';");
    EXPECT_EQ(t.count("SELECT message_count FROM chats"), 0);
    EXPECT_EQ(t.text("SELECT last_user_message_content FROM chats"), "<null>");
}

}  // namespace
