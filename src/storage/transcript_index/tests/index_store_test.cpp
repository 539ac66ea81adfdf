#include "src/storage/transcript_index/index_store.h"

#include "src/base/error/error.h"
#include "src/storage/transcript_index/tests/chat_fixture.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <sqlite3.h>
#include <gtest/gtest.h>

namespace klavora::transcript_index {
namespace {

using test_support::ChatDb;
using test_support::read_digest;

PreparedDigest content(std::string built_from, std::string text, std::int64_t revision) {
    return PreparedDigest{DigestContent{std::move(built_from), text, text, 1}, revision};
}

std::vector<std::string> column_names(sqlite::Conn& conn) {
    std::vector<std::string> names;
    auto st = conn.prepare("PRAGMA table_info(chat_digests)");
    while (st.step()) names.push_back(st.text(1));
    return names;
}

TEST(TranscriptIndexStore, UnavailableUntilOpenedAndSecondOpenKeepsFirstConnection) {
    testsupport::TempDir dir;
    Index index;
    EXPECT_FALSE(index.available());
    try {
        index.lock();
        FAIL() << "lock on an unopened index";
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "transcript index unavailable");
    }
    index.forget_chat("c1");  // no effect, no error

    index.open_file(dir / "first.db");
    {
        auto guard = index.lock();
        invalidate_chat_digest(*guard, "c1");
    }
    index.open_file(dir / "second.db");
    EXPECT_TRUE(read_digest(index, "c1").has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "second.db"));

    index.forget_chat("c1");
    EXPECT_FALSE(read_digest(index, "c1").has_value());

    auto raw = sqlite::Conn::open(dir / "first.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0);
    EXPECT_EQ(column_names(*raw),
              (std::vector<std::string>{"chat_id", "built_from", "turn_count", "text", "text_lower", "revision"}));
    auto mode = raw->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}

TEST(TranscriptIndexStore, OpenFailureCarriesItsLabel) {
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "transcript-index.db");
    Index index;
    try {
        index.open_file(dir / "transcript-index.db");
        FAIL() << "opened a folder";
    } catch (const AppError& e) {
        EXPECT_EQ(e.text().rfind("open transcript index: ", 0), 0u) << e.text();
    }
    EXPECT_FALSE(index.available());
}

TEST(TranscriptIndexStore, GlobalOpenUsesTheApplicationDataFolder) {
    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (dir / "app").string());
    open({});
    open({});  // a second call is a no-op
    EXPECT_TRUE(global_index().available());
    auto guard = index();
    EXPECT_EQ(digest_revision(*guard, "none"), 0);
}

TEST(TranscriptIndexStore, MigrationAddsColumnsAndInvalidatesOnlyWhenNeeded) {
    testsupport::TempDir dir;
    {
        auto old = sqlite::Conn::open(dir / "old.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0);
        old->exec(
            "CREATE TABLE chat_digests (chat_id TEXT PRIMARY KEY, built_from TEXT NOT NULL,"
            " turn_count INTEGER NOT NULL, text TEXT NOT NULL);"
            "INSERT INTO chat_digests VALUES ('c1', 'v1|x|1|1', 1, 'hello');");
    }
    Index migrated;
    migrated.open_file(dir / "old.db");
    auto row = read_digest(migrated, "c1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->built_from, "");
    EXPECT_EQ(row->text, "hello");
    EXPECT_EQ(row->text_lower, "");
    EXPECT_EQ(row->revision, 0);

    {
        auto guard = migrated.lock();
        write_chat_digest(*guard, "c2", content("v1|y|1|1", "kept", 0));
    }
    Index again;
    again.open_file(dir / "old.db");
    EXPECT_EQ(read_digest(again, "c2")->built_from, "v1|y|1|1");
}

TEST(TranscriptIndexStore, RevisionRuleGuardsEveryWrite) {
    testsupport::TempDir dir;
    Index index;
    index.open_file(dir / "t.db");
    auto guard = index.lock();
    sqlite::Conn& conn = *guard;

    EXPECT_EQ(digest_revision(conn, "c1"), 0);
    EXPECT_TRUE(write_chat_digest(conn, "c1", content("k1", "first", 0)));
    EXPECT_EQ(invalidate_chat_digest(conn, "c1"), 1);
    EXPECT_EQ(invalidate_chat_digest(conn, "c1"), 2);
    // An invalidation keeps the old text searchable.
    EXPECT_EQ(conn.prepare("SELECT text FROM chat_digests WHERE chat_id = 'c1'").step(), true);

    EXPECT_FALSE(write_chat_digest(conn, "c1", content("k2", "stale", 1)));
    EXPECT_TRUE(write_chat_digest(conn, "c1", content("k2", "second", 2)));
    EXPECT_EQ(digest_revision(conn, "c1"), 2);

    // A row created by an invalidation refuses a write prepared before it existed.
    EXPECT_EQ(invalidate_chat_digest(conn, "c2"), 1);
    EXPECT_FALSE(write_chat_digest(conn, "c2", content("k", "late", 0)));

    // Prepared against 3, row moved on to 4.
    invalidate_chat_digest(conn, "c2");
    invalidate_chat_digest(conn, "c2");
    invalidate_chat_digest(conn, "c2");
    EXPECT_FALSE(write_chat_digest(conn, "c2", content("k", "late", 3)));
    auto st = conn.prepare("SELECT built_from, text, revision FROM chat_digests WHERE chat_id = 'c2'");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "");
    EXPECT_EQ(st.text(1), "");
    EXPECT_EQ(st.i64(2), 4);

    // A delete for a vanished chat only removes the row it was prepared against.
    EXPECT_FALSE(write_chat_digest(conn, "c2", PreparedDigest{std::nullopt, 3}));
    EXPECT_TRUE(write_chat_digest(conn, "c2", PreparedDigest{std::nullopt, 4}));
    EXPECT_EQ(digest_revision(conn, "c2"), 0);
}

TEST(TranscriptIndexStore, StaleKeyAndWriteIfCurrent) {
    ChatDb db;
    db.workspace("w1", "Main");
    db.chat("c1", "Title", "w1", "2026-01-01 10:00:00");
    EXPECT_EQ(chat_stale_key(db.chat(), "c1"), "v2|2026-01-01 10:00:00|0");
    EXPECT_EQ(chat_stale_key(db.chat(), "missing"), std::nullopt);
    db.turn("c1", "t1", "hello", "hi");
    EXPECT_EQ(chat_stale_key(db.chat(), "c1"), "v2|2026-01-01 10:00:00|3");
    // An edited or removed row moves the key too, though the count and the last row may stay.
    db.conn().exec("UPDATE chat_messages SET content = 'hello again' WHERE id = 'c1/t1:user'");
    EXPECT_EQ(chat_stale_key(db.chat(), "c1"), "v2|2026-01-01 10:00:00|4");
    db.conn().exec("DELETE FROM chat_messages WHERE id = 'c1/t1:s0'");
    EXPECT_EQ(chat_stale_key(db.chat(), "c1"), "v2|2026-01-01 10:00:00|5");

    testsupport::TempDir dir;
    Index index;
    index.open_file(dir / "t.db");
    auto guard = index.lock();
    auto key = *chat_stale_key(db.chat(), "c1");
    auto prepared = content(key, "digest", 0);
    db.turn("c1", "t2", "more", "");  // the chat moved on while the digest was prepared
    EXPECT_FALSE(write_chat_digest_if_current(db.chat(), *guard, "c1", prepared));
    EXPECT_EQ(digest_revision(*guard, "c1"), 0);
    prepared.content->built_from = *chat_stale_key(db.chat(), "c1");
    EXPECT_TRUE(write_chat_digest_if_current(db.chat(), *guard, "c1", prepared));

    // Content for a chat that is gone, or no content for a chat that exists: nothing is written.
    db.remove_chat("c1");
    EXPECT_FALSE(write_chat_digest_if_current(db.chat(), *guard, "c1", prepared));
    EXPECT_TRUE(write_chat_digest_if_current(db.chat(), *guard, "c1", PreparedDigest{std::nullopt, 0}));
}

TEST(TranscriptIndexStore, PruneRemovesOnlyUnchangedRowsOfDeletedChats) {
    ChatDb db;
    db.workspace("w1", "Main");
    db.chat("alive", "A");
    testsupport::TempDir dir;
    Index index;
    index.open_file(dir / "t.db");
    auto guard = index.lock();
    write_chat_digest(*guard, "alive", content("k", "a", 0));
    write_chat_digest(*guard, "gone", content("k", "g", 0));
    write_chat_digest(*guard, "rewritten", content("k", "r", 0));
    auto candidates = digest_prune_candidates(*guard);
    ASSERT_EQ(candidates.size(), 3u);
    invalidate_chat_digest(*guard, "rewritten");
    std::map<std::string, bool> pruned;
    for (const auto& c : candidates) pruned[c.chat_id] = prune_chat_digest_if_unchanged(db.chat(), *guard, c);
    EXPECT_FALSE(pruned["alive"]);
    EXPECT_TRUE(pruned["gone"]);
    EXPECT_FALSE(pruned["rewritten"]);
    EXPECT_EQ(digest_prune_candidates(*guard).size(), 2u);
}

}  // namespace
}  // namespace klavora::transcript_index
