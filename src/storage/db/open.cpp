#include "platform/fs/fs.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/schema.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

constexpr std::string_view kLogTarget = "klavora::db";

std::int64_t read_user_version(sqlite::Conn& conn, std::string_view label) {
    return sql(label, [&] {
        sqlite::Stmt s = conn.prepare("PRAGMA user_version");
        s.step();
        return s.i64(0);
    });
}

void prepare_schema(sqlite::Conn& conn) {
    std::int64_t version = read_user_version(conn, "read user_version");
    if (version >= 2) {
        sql("init chat schema", [&] { conn.exec(schema::kBase); });
        return;
    }
    sqlite::Tx tx(conn, "begin database initialization", sqlite::Tx::Mode::Immediate);
    version = read_user_version(conn, "read locked user_version");
    if (version < 2) {
        ensure_legacy_database_is_empty(conn, version);
        sql("replace empty old schema", [&] { conn.exec(schema::kReset); });
        sql("init chat schema", [&] { conn.exec(schema::kBase); });
        sql("set user_version", [&] { conn.exec("PRAGMA user_version = 2"); });
    } else {
        sql("init chat schema", [&] { conn.exec(schema::kBase); });
    }
    tx.commit("commit database initialization");
}

void drop_empty_retired_tables(sqlite::Conn& conn) {
    sqlite::Tx tx(conn, "begin retired table cleanup", sqlite::Tx::Mode::Immediate);
    for (const char* table : {"attachments", "terminal_sessions", "migration_rollbacks", "session_messages", "sessions"}) {
        bool exists = sqlite::first(conn, fmt::format("look up retired table {}", table),
                                    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1",
                                    [](const sqlite::Stmt&) { return true; }, table)
                          .value_or(false);
        if (!exists) continue;
        bool has_rows = sql(fmt::format("count retired table {}", table), [&] {
            sqlite::Stmt s = conn.prepare(fmt::format("SELECT EXISTS (SELECT 1 FROM \"{}\")", table));
            return s.step() && s.boolean(0);
        });
        if (has_rows) {
            logging::info(kLogTarget, fmt::format("keeping retired table {}: it still has rows", table));
            continue;
        }
        sql(fmt::format("drop retired table {}", table), [&] { conn.exec(fmt::format("DROP TABLE \"{}\"", table)); });
    }
    tx.commit("commit retired table cleanup");
}

void normalize_project_paths(sqlite::Conn& conn) {
    std::string folder = (app_home::user_data() / "projects").string();
    std::int64_t changed =
        run(conn, "normalize projects.path",
            "UPDATE projects SET path = ?1 || '/' || slug, updated_at = datetime('now') "
            "WHERE (source = 'scratch' OR source IS NULL) AND path IS NOT ?1 || '/' || slug",
            folder);
    if (changed > 0) logging::info(kLogTarget, fmt::format("normalized {} project path(s) under {}", changed, folder));
}

}  // namespace

std::shared_ptr<PoolBundle> Db::open_file(const std::filesystem::path& file) {
    // Two processes (or threads) opening one database at once would race through the connection
    // set-up and the schema statements; the lock next to the file makes them take turns. Without
    // its folder there is nothing to lock, and building the pools names the failure.
    platform::fs::LockFile lock;
    std::error_code ec;
    if (std::filesystem::is_directory(file.parent_path().empty() ? "." : file.parent_path(), ec)) {
        try {
            lock = platform::fs::LockFile::acquire(file.string() + ".open-lock");
        } catch (const std::exception& e) {
            throw AppError::other(fmt::format("lock chat db for opening: {}", e.what()));
        }
    }
    auto bundle = build_bundle(file);
    PooledConn conn = sql("borrow init connection", [&] { return bundle->write->get(); });
    prepare_schema(*conn);
    apply_idempotent_migrations(*conn);
    drop_empty_retired_tables(*conn);
    compact_existing_path_backed_attachment_content(*conn);
    {
        sqlite::Tx tx(*conn, "begin Codex Remote project migration", sqlite::Tx::Mode::Immediate);
        codex_remote_project::initialize(*conn);
        tx.commit("commit Codex Remote project migration");
    }
    settings::seed_defaults(*conn);
    normalize_project_paths(*conn);
    return bundle;
}

void Db::open() {
    std::filesystem::path folder;
    try {
        folder = app_home::app_data();
    } catch (const app_home::AppHomeError& e) {
        throw AppError::other(e.what());
    }
    install_bundle(open_file(folder / "chat.db"));
}

PooledConn Db::write() const { return bundle_ ? write_conn(*bundle_) : write_conn(); }

PooledConn Db::read() const { return bundle_ ? read_conn(*bundle_) : read_conn(); }

std::filesystem::path project_path_for_slug(std::string_view slug) {
    try {
        return app_home::user_data() / "projects" / std::string(slug);
    } catch (const app_home::AppHomeError& e) {
        throw AppError::other(e.what());
    }
}

}  // namespace klavora::db
