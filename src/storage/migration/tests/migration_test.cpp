#include "src/storage/migration/migration.h"

#include "src/storage/sqlite/sqlite.h"
#include "src/base/error/error.h"

#include "testsupport/durable_steps.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

namespace fs = std::filesystem;
namespace migration = klavora::migration;
using testsupport::TempDir;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home folder with the application folders pointed inside it.
struct Home {
    TempDir tmp;
    testsupport::EnvGuard env;
    fs::path home = tmp / "home";
    fs::path app = tmp / "app";
    fs::path user = tmp / "home" / "klavora";
    fs::path support = tmp / "home" / ".local" / "share";
    Home() {
        fs::create_directories(home);
        env.set("HOME", home.string()).set("XDG_DATA_HOME", (home / ".local" / "share").string());
        env.set("KLAVORA_APP_DATA", app.string()).set("KLAVORA_DATA_DIR", user.string());
        env.unset("KLAVORA_CONFIG_DIR");
    }
};

int count_backups(const fs::path& folder) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("chat.db.backup-", 0) == 0) ++n;
    return n;
}

void make_db(const fs::path& file, const std::string& workspace_path) {
    fs::create_directories(file.parent_path());
    auto c = klavora::sqlite::Conn::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    c->exec("CREATE TABLE workspaces (id TEXT PRIMARY KEY, path TEXT, updated_at TEXT)");
    c->prepare("INSERT INTO workspaces (id, path) VALUES ('w', ?1)").bind_all(workspace_path).run();
}

TEST(MigrationFolders, FreshInstallOnlyWritesTheMarker) {
    Home h;
    migration::ensure_migrated();
    EXPECT_EQ(read(h.app / ".migration-complete"), "ok\n");
    EXPECT_FALSE(fs::exists(h.app / "chat.db"));
    // Later starts return at once, even when legacy folders appear.
    write(h.home / "klavora-chat" / "chat.db", "db");
    migration::ensure_migrated();
    EXPECT_TRUE(fs::exists(h.home / "klavora-chat" / "chat.db"));
}

TEST(MigrationFolders, PreReleaseUserRootMovesDatabasePastesAndFiles) {
    Home h;
    fs::path root = h.home / "klavora-chat";
    make_db(root / "chat.db", (root / "workspaces" / "a").string());
    write(root / "chat.db-wal", "wal");
    write(root / ".cache" / "pastes" / "p1.txt", "paste");
    write(root / "klavora-chat.sqlite", "");
    write(root / "workspaces" / "a" / "file.txt", "work");
    write(root / "notes.md", "legacy notes");
    write(h.user / "notes.md", "current notes");
    migration::ensure_migrated();
    EXPECT_TRUE(fs::exists(h.app / "chat.db"));
    EXPECT_FALSE(fs::exists(root / "chat.db-wal"));
    EXPECT_FALSE(fs::exists(root / "chat.db"));
    EXPECT_EQ(read(h.app / "cache" / "pastes" / "p1.txt"), "paste");
    EXPECT_FALSE(fs::exists(root / "klavora-chat.sqlite"));
    EXPECT_EQ(read(h.user / "workspaces" / "a" / "file.txt"), "work");
    EXPECT_EQ(read(h.user / "notes.md"), "current notes");  // never replaced
    EXPECT_EQ(read(root / "notes.md"), "legacy notes");     // and the source stays
    EXPECT_EQ(read(root / "MOVED.txt"), migration::moved_notice());
    EXPECT_EQ(count_backups(h.app), 1);
    auto c = klavora::sqlite::Conn::open(h.app / "chat.db", SQLITE_OPEN_READONLY, 1000);
    auto s = c->prepare("SELECT path FROM workspaces");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), (h.user / "workspaces" / "a").string());
}

TEST(MigrationFolders, ReleaseAppDataFolderMovesEverythingDatabaseLast) {
    Home h;
    fs::path legacy = h.support / "com.klavora.zem.chat";
    make_db(legacy / "chat.db", "/nowhere");
    write(legacy / "chat.db-wal", "wal");
    write(legacy / "logs" / "core.jsonl", "log");
    write(legacy / "keep.txt", "legacy");
    write(h.app / "keep.txt", "current");
    write(h.support / "com.klavora.zem.chat.dev" / "chat.db", "dev db");
    migration::ensure_migrated();
    EXPECT_TRUE(fs::exists(h.app / "chat.db"));
    EXPECT_EQ(read(h.app / "chat.db-wal"), "wal");
    EXPECT_EQ(read(h.app / "logs" / "core.jsonl"), "log");
    EXPECT_EQ(read(h.app / "keep.txt"), "current");
    EXPECT_EQ(read(legacy / "keep.txt"), "legacy");
    EXPECT_EQ(read(legacy / "MOVED.txt"), migration::moved_notice());
    EXPECT_EQ(read(h.support / "com.klavora.zem.chat.dev" / "chat.db"), "dev db");
    EXPECT_EQ(count_backups(h.app), 1);
    EXPECT_TRUE(fs::exists(h.app / ".migration-complete"));
}

TEST(MigrationFolders, UserDirMergeLeavesConflictsInTheSource) {
    TempDir tmp;
    write(tmp / "src" / "shared" / "new.txt", "new");
    write(tmp / "src" / "shared" / "same.txt", "legacy");
    write(tmp / "dst" / "shared" / "same.txt", "current");
    write(tmp / "src" / "MOVED.txt", "old notice");
    migration::migrate_user_dir(tmp / "src", tmp / "dst");
    EXPECT_EQ(read(tmp / "dst" / "shared" / "new.txt"), "new");
    EXPECT_EQ(read(tmp / "dst" / "shared" / "same.txt"), "current");
    EXPECT_EQ(read(tmp / "src" / "shared" / "same.txt"), "legacy");
    EXPECT_FALSE(fs::exists(tmp / "dst" / "MOVED.txt"));
    EXPECT_EQ(read(tmp / "src" / "MOVED.txt"), migration::moved_notice());
}

TEST(MigrationFolders, MoveNeverReplacesAnExistingFile) {
    TempDir tmp;
    write(tmp / "a", "legacy");
    write(tmp / "b", "current");
    EXPECT_THROW(migration::move_if_exists(tmp / "a", tmp / "b"), klavora::AppError);
    EXPECT_EQ(read(tmp / "b"), "current");
    EXPECT_EQ(read(tmp / "a"), "legacy");
    migration::move_if_exists(tmp / "missing", tmp / "x");
    migration::move_if_exists(tmp / "a", tmp / "deep" / "er" / "a");
    EXPECT_EQ(read(tmp / "deep" / "er" / "a"), "legacy");
}

TEST(MigrationFolders, OnlyTheNewestThreeBackupsRemain) {
    TempDir tmp;
    write(tmp / "chat.db", "db");
    fs::create_directories(tmp / "app");
    for (int i = 0; i < 4; ++i) migration::backup_db(tmp / "chat.db", tmp / "app");
    EXPECT_EQ(count_backups(tmp / "app"), 3);
    EXPECT_THROW(migration::backup_db(tmp / "missing.db", tmp / "app"), klavora::AppError);
}

TEST(MigrationFolders, PathRewriteMatchesOnlyTheRootAndItsChildren) {
    TempDir tmp;
    fs::path old_root = tmp / "old_root";
    make_db(tmp / "app" / "chat.db", old_root.string());
    {
        auto c = klavora::sqlite::Conn::open(tmp / "app" / "chat.db", SQLITE_OPEN_READWRITE, 1000);
        c->prepare("INSERT INTO workspaces (id, path) VALUES ('child', ?1), ('sibling', ?2), ('wild', ?3)")
            .bind_all((old_root / "ws").string(), old_root.string() + "-old", (tmp / "oldXroot" / "ws").string())
            .run();
    }
    migration::rewrite_workspace_paths(tmp / "app", old_root, tmp / "new");
    auto c = klavora::sqlite::Conn::open(tmp / "app" / "chat.db", SQLITE_OPEN_READONLY, 1000);
    auto s = c->prepare("SELECT id, path FROM workspaces ORDER BY id");
    std::map<std::string, std::string> paths;
    while (s.step()) paths[s.text(0)] = s.text(1);
    EXPECT_EQ(paths["w"], (tmp / "new").string());
    EXPECT_EQ(paths["child"], (tmp / "new" / "ws").string());
    EXPECT_EQ(paths["sibling"], old_root.string() + "-old");
    EXPECT_EQ(paths["wild"], (tmp / "oldXroot" / "ws").string());
}

TEST(MigrationFolders, CopyDirSkipsSymlinks) {
    TempDir tmp;
    write(tmp / "src" / "a" / "b.txt", "b");
    fs::create_symlink("/etc/passwd", tmp / "src" / "link");
    migration::copy_dir_recursive(tmp / "src", tmp / "dst");
    EXPECT_EQ(read(tmp / "dst" / "a" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "dst" / "link")));
}

// A pre-release user root: its database, a paste, a workspace's file and notes. Each file with
// the place the migration moves it to.
struct LegacyFile {
    fs::path from, to;
    std::string content;
};
std::vector<LegacyFile> legacy_user_root(const Home& h) {
    fs::path root = h.home / "klavora-chat";
    make_db(root / "chat.db", (root / "workspaces" / "a").string());
    std::vector<LegacyFile> files = {
        {root / ".cache" / "pastes" / "p1.txt", h.app / "cache" / "pastes" / "p1.txt", "paste"},
        {root / "workspaces" / "a" / "file.txt", h.user / "workspaces" / "a" / "file.txt", "work"},
        {root / "notes.md", h.user / "notes.md", "legacy notes"},
    };
    for (const auto& f : files) write(f.from, f.content);
    return files;
}

bool whole_at(const fs::path& file, const std::string& content) { return fs::exists(file) && read(file) == content; }

// The database opens and holds its workspace row.
bool database_whole(const fs::path& file) {
    if (!fs::exists(file)) return false;
    auto c = klavora::sqlite::Conn::open(file, SQLITE_OPEN_READONLY, 1000);
    auto s = c->prepare("SELECT count(*) FROM workspaces");
    return s.step() && s.i64(0) == 1;
}

TEST(MigrationCrash, Child) {
    if (!testsupport::stop_after_step_from_environment())
        GTEST_SKIP() << "runs as the child of MigrationCrash.EveryStepLeavesEveryFileWhole";
    migration::ensure_migrated();
}

// The migration stopped dead after any durable step leaves every file whole at its old place or
// its new one, and the next start finishes the migration.
TEST(MigrationCrash, EveryStepLeavesEveryFileWhole) {
    std::vector<std::string> steps;
    {
        Home h;
        legacy_user_root(h);
        steps = testsupport::record_durable_steps([] { migration::ensure_migrated(); });
    }
    ASSERT_GE(steps.size(), 7u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + " " + steps[i]);
        Home h;
        auto files = legacy_user_root(h);
        fs::path root = h.home / "klavora-chat";
        auto child = testsupport::run_until_step("MigrationCrash.Child", i);
        ASSERT_TRUE(testsupport::stopped(child)) << child.output.out << child.output.err;
        for (const auto& f : files) EXPECT_TRUE(whole_at(f.from, f.content) || whole_at(f.to, f.content)) << f.from;
        EXPECT_TRUE(database_whole(root / "chat.db") || database_whole(h.app / "chat.db"));

        migration::ensure_migrated();
        for (const auto& f : files) {
            EXPECT_EQ(read(f.to), f.content) << f.to;
            EXPECT_FALSE(fs::exists(f.from)) << f.from;
        }
        EXPECT_FALSE(fs::exists(root / "chat.db"));
        auto c = klavora::sqlite::Conn::open(h.app / "chat.db", SQLITE_OPEN_READONLY, 1000);
        auto s = c->prepare("SELECT path FROM workspaces");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(0), (h.user / "workspaces" / "a").string());
        EXPECT_EQ(read(root / "MOVED.txt"), migration::moved_notice());
        EXPECT_TRUE(fs::exists(h.app / ".migration-complete"));
    }
}

}  // namespace
