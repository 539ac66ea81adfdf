#include "src/transcript_index/sql.h"

#include <sqlite3.h>

namespace klavora::transcript_index::sql {

Statement::Statement(Connection& conn, std::string_view sql) : conn_(&conn) {
    if (sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        std::string text = conn.errmsg();
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw Error(text);
    }
}

Statement::Statement(Statement&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw Error(conn_->errmsg());
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) throw Error(conn_->errmsg());
    return *this;
}

Statement& Statement::bind_null(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) throw Error(conn_->errmsg());
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(conn_->errmsg());
}

std::int64_t Statement::run() {
    while (step()) {
    }
    return conn_->changes();
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::string Statement::text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) throw Error("column " + std::to_string(col) + " is not text");
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::int64_t Statement::integer(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER)
        throw Error("column " + std::to_string(col) + " is not an integer");
    return sqlite3_column_int64(stmt_, col);
}

std::optional<std::string> Statement::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& path, bool read_only) {
    sqlite3* db = nullptr;
    int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_FULLMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw Error(text);
    }
    return std::unique_ptr<Connection>(new Connection(db, true));
}

Connection::~Connection() {
    if (owned_) sqlite3_close_v2(db_);
}

void Connection::exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : errmsg();
        sqlite3_free(err);
        throw Error(message);
    }
}

void Connection::set_busy_timeout(int ms) {
    if (sqlite3_busy_timeout(db_, ms) != SQLITE_OK) throw Error(errmsg());
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::string Connection::errmsg() const { return sqlite3_errmsg(db_); }

}  // namespace klavora::transcript_index::sql
