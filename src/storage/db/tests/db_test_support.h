#pragma once
// A chat.db opened in a temporary folder for one test, with helpers to run raw SQL on it.

#include "src/storage/db/db.h"
#include "src/storage/sqlite/sqlite.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include "src/base/error/error.h"

#include <functional>
#include <sqlite3.h>
#include <string>

namespace klavora::db::test_support {

// Opens `file` with a connection of its own, outside the pools.
inline std::unique_ptr<sqlite::Conn> raw_conn(const std::filesystem::path& file) {
    return sqlite::Conn::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
}

// The text of the AppError `f` throws, or "<no error>".
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.what();
    }
    return "<no error>";
}

struct TestDb {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::filesystem::path file;
    std::shared_ptr<PoolBundle> bundle;
    Db db;

    TestDb() : file(tmp / "app" / "chat.db") {
        std::filesystem::create_directories(tmp / "app");
        env.set("KLAVORA_APP_DATA", (tmp / "app").string());
        env.set("KLAVORA_DATA_DIR", (tmp / "data").string());
        env.set("HOME", (tmp / "home").string());
        open();
    }
    void open() {
        bundle = Db::open_file(file);
        db = Db(bundle);
    }
    // Drops the pools (closing every connection) and opens the file again.
    void reopen() {
        db = Db();
        bundle.reset();
        open();
    }
    void exec(const std::string& sql) const { db.write()->exec(sql); }
    std::string text(const std::string& sql) const {
        auto c = db.read();
        sqlite::Stmt s = c->prepare(sql);
        if (!s.step() || s.is_null(0)) return "<null>";
        return s.column_count() > 0 && sqlite3_column_type(s.raw(), 0) == SQLITE_TEXT ? s.text(0)
                                                                                       : std::to_string(s.i64(0));
    }
    std::int64_t count(const std::string& sql) const {
        auto c = db.read();
        sqlite::Stmt s = c->prepare(sql);
        s.step();
        return s.i64(0);
    }
};

}  // namespace klavora::db::test_support
