#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/storage/db/pool.h"
#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/settings/settings.h"

#include "src/storage/db/tests/db_test_support.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using klavora::AppError;
using klavora::sqlite::Conn;
using klavora::db::Db;
using klavora::sqlite::Stmt;
using klavora::db::test_support::raw_conn;
using klavora::db::test_support::TestDb;

std::int64_t scalar(Conn& c, const std::string& sql) {
    Stmt s = c.prepare(sql);
    EXPECT_TRUE(s.step()) << sql;
    return s.i64(0);
}

std::vector<std::string> names(Conn& c, const std::string& type) {
    std::vector<std::string> out;
    Stmt s = c.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%' ORDER BY name");
    s.bind(1, type);
    while (s.step()) out.push_back(s.text(0));
    return out;
}

TEST(DbOpen, NewFileGetsTheWholeSchemaAtVersionTwo) {
    TestDb t;
    auto c = t.db.read();
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 2);
    EXPECT_EQ(names(*c, "table"),
              (std::vector<std::string>{"automatic_project_titles", "chat_computer_use_requests", "chat_messages",
                                        "chat_queue", "chat_title_generation", "chats", "city_visits",
                                        "github_pr_feedback", "projects", "review_comments", "scheduled_task_runs",
                                        "scheduled_tasks", "settings", "workspace_setup_runs", "workspaces"}));
    auto indexes = names(*c, "index");
    for (const char* idx : {"idx_chat_messages_turn", "idx_chat_messages_user_created_at",
                            "idx_chat_messages_user_turn_order", "idx_scheduled_task_runs_unseen",
                            "idx_github_pr_feedback_pr", "automatic_project_titles_workspace"})
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), idx), indexes.end()) << idx;
    EXPECT_EQ(names(*c, "trigger"),
              (std::vector<std::string>{"automatic_project_titles_delete", "automatic_project_titles_manual_name",
                                        "chat_messages_denorm_user_content_update", "chat_messages_denorm_user_delete",
                                        "chat_messages_denorm_user_insert", "chat_messages_version_delete",
                                        "chat_messages_version_insert", "chat_messages_version_update",
                                        "chat_title_generation_deleted",
                                        "chat_title_generation_renamed", "chats_touch_updated_at",
                                        "projects_touch_updated_at", "settings_touch_updated_at",
                                        "workspaces_touch_updated_at"}));
    // rating is added by the migrations, so it is the last column.
    Stmt s = c->prepare("SELECT name FROM pragma_table_info('chat_messages') ORDER BY cid DESC LIMIT 1");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "rating");
}

TEST(DbOpen, ConnectionsCarryTheirSettings) {
    TestDb t;
    {
        auto w = t.db.write();
        EXPECT_EQ(scalar(*w, "PRAGMA synchronous"), 1);
        EXPECT_EQ(scalar(*w, "PRAGMA temp_store"), 2);
        EXPECT_EQ(scalar(*w, "PRAGMA cache_size"), -20000);
        EXPECT_EQ(scalar(*w, "PRAGMA journal_size_limit"), 67108864);
    }
    auto r = t.db.read();
    Stmt mode = r->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
    try {
        r->exec("INSERT INTO settings (key, value) VALUES ('x', '1')");
        FAIL() << "a read connection wrote";
    } catch (const klavora::sqlite::SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("readonly"), std::string::npos) << e.what();
    }
}

TEST(DbOpen, ReopeningRunsEveryStepAgainWithoutChanges) {
    TestDb t;
    std::string before = t.text("SELECT group_concat(key || '=' || value, ',') FROM settings");
    auto schema = t.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)");
    t.reopen();
    t.reopen();
    EXPECT_EQ(t.text("SELECT group_concat(key || '=' || value, ',') FROM settings"), before);
    EXPECT_EQ(t.text("SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_master ORDER BY name)"), schema);
}

TEST(DbOpen, EmptyOlderFileIsResetAndKeepsItsSettings) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_DATA_DIR", (tmp / "data").string());
    auto file = tmp / "chat.db";
    {
        auto c = raw_conn(file);
        c->exec("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT "
                "(datetime('now')), updated_at TEXT NOT NULL DEFAULT (datetime('now')));"
                "INSERT INTO settings (key, value) VALUES ('theme', '\"light\"');"
                "CREATE TABLE sessions (id TEXT PRIMARY KEY);"
                "CREATE TABLE chats (id TEXT PRIMARY KEY, legacy_column TEXT);"
                "PRAGMA user_version = 1;");
    }
    auto bundle = Db::open_file(file);
    auto c = Db(bundle).read();
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 2);
    EXPECT_EQ(klavora::settings::get(*c, "theme"), "\"light\"");
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sessions'"), 0);
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM pragma_table_info('chats') WHERE name = 'legacy_column'"), 0);
}

TEST(DbOpen, OlderFileWithDataIsRefusedAndLeftUntouched) {
    testsupport::TempDir tmp;
    auto file = tmp / "chat.db";
    {
        auto c = raw_conn(file);
        c->exec("CREATE TABLE \"odd\"\"name\" (id TEXT); CREATE TABLE chats (id TEXT PRIMARY KEY);"
                "INSERT INTO chats VALUES ('c1'); PRAGMA user_version = 1;");
    }
    try {
        Db::open_file(file);
        FAIL() << "opened a legacy database";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), AppError::Kind::LegacyDatabase);
        EXPECT_EQ(e.version(), 1);
        EXPECT_EQ(std::string(e.what()),
                  "saved data uses an older database format (version 1); automatic reset refused");
    }
    auto c = raw_conn(file);
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 1);
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM chats"), 1);
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 2);
}

TEST(DbOpen, RetiredTablesGoOnlyWhenEmpty) {
    TestDb t;
    t.exec("CREATE TABLE attachments (id TEXT); INSERT INTO attachments VALUES ('a');"
           "CREATE TABLE sessions (id TEXT); CREATE TABLE terminal_sessions (id TEXT);");
    t.reopen();
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'attachments'"), 1);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sessions', 'terminal_sessions')"), 0);
}

TEST(DbOpen, ScratchProjectPathsFollowTheProjectsFolder) {
    TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path, source, updated_at) VALUES "
           "('p1', 'A', 'alpha', '/old/alpha', 'scratch', '2000-01-01 00:00:00'),"
           "('p2', 'B', 'beta', '/elsewhere/beta', 'folder', '2000-01-01 00:00:00'),"
           "('p3', 'C', 'gamma', '/x/gamma', 'github', '2000-01-01 00:00:00')");
    t.reopen();
    std::string folder = (t.tmp / "data" / "projects").string();
    EXPECT_EQ(t.text("SELECT path FROM projects WHERE id = 'p1'"), folder + "/alpha");
    EXPECT_NE(t.text("SELECT updated_at FROM projects WHERE id = 'p1'"), "2000-01-01 00:00:00");
    EXPECT_EQ(t.text("SELECT path FROM projects WHERE id = 'p2'"), "/elsewhere/beta");
    EXPECT_EQ(t.text("SELECT updated_at FROM projects WHERE id = 'p3'"), "2000-01-01 00:00:00");
}

TEST(DbOpen, CodexRemoteIdentityIsWrittenOnce) {
    TestDb t;
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'codex_remote_fallback_project_id'"), "null");
    t.exec("INSERT INTO projects (id, name, slug, path) VALUES ('cr', 'Codex Remote', 'codex-remote', '/p')");
    t.reopen();
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'codex_remote_fallback_project_id'"), "null");
    t.exec("DELETE FROM settings WHERE key = 'codex_remote_fallback_project_id'");
    t.reopen();
    EXPECT_EQ(t.text("SELECT value FROM settings WHERE key = 'codex_remote_fallback_project_id'"), "\"cr\"");
}

TEST(DbOpen, BorrowingBeforeOpeningFailsAtOnce) {
    if (klavora::db::installed_bundle()) GTEST_SKIP() << "pools installed in this process";
    auto start = std::chrono::steady_clock::now();
    try {
        klavora::db::write_conn();
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "db pools not initialised \u2014 call Db::open() first");
    }
    EXPECT_THROW(klavora::db::read_conn(), AppError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// Db::open fills a once-only cell of the process, so it runs in a child process.
TEST(DbOpen, SecondOpeningInOneProcessIsRefused) {
    testsupport::TempDir tmp;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("KLAVORA_APP_DATA", (tmp / "app").c_str(), 1);
        ::setenv("KLAVORA_DATA_DIR", (tmp / "data").c_str(), 1);
        int code = 0;
        try {
            Db::open();
            Db().chats().rename_chat("none", "x");
        } catch (const AppError& e) {
            if (std::string(e.what()) != "Chat no longer exists") code = 2;  // the write itself ran
        } catch (...) {
            code = 2;
        }
        try {
            Db::open();
            code = 3;
        } catch (const AppError& e) {
            if (std::string(e.what()) != "db pools already initialised") code = 4;
        }
        try {
            Db().projects().list_projects();
        } catch (...) {
            code = 5;
        }
        std::_Exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DbPool, SecondWriterWaitsForTheFirst) {
    TestDb t;
    auto first = t.bundle->write->get();
    try {
        t.bundle->write->get_for(std::chrono::milliseconds(50));
        FAIL();
    } catch (const klavora::sqlite::SqlError& e) {
        EXPECT_EQ(std::string(e.what()), "timed out waiting for connection");
    }
    std::thread releaser([conn = std::move(first)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    auto second = t.bundle->write->get_for(std::chrono::seconds(5));
    releaser.join();
    EXPECT_FALSE(second->in_transaction());
}

TEST(DbPool, ConnectionDroppedInsideATransactionIsRolledBack) {
    TestDb t;
    {
        auto c = t.db.write();
        c->exec("BEGIN; INSERT INTO settings (key, value) VALUES ('half', '1')");
    }
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM settings WHERE key = 'half'"), 0);
}

}  // namespace

namespace klavora::db {
namespace {

// Several processes opening one new database at the same moment all succeed.
TEST(DbOpen, ConcurrentOpeningProcessesTakeTurns) {
    testsupport::TempDir tmp;
    for (int round = 0; round < 3; ++round) {
        auto file = tmp / ("chat-" + std::to_string(round) + ".db");
        std::vector<pid_t> children;
        for (int i = 0; i < 4; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                try {
                    Db::open_file(file);
                    ::_exit(0);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "open failed: %s\n", e.what());
                    ::_exit(1);
                }
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace klavora::db
