#include "src/storage/sqlite/sqlite.h"

#include "src/base/error/error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace klavora::sqlite {

namespace {

const char* type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
    }
}

}  // namespace

Stmt::Stmt(Conn* conn, sqlite3_stmt* stmt, std::string sql) : conn_(conn), stmt_(stmt), sql_(std::move(sql)) {}

Stmt::Stmt(Stmt&& other) noexcept : conn_(other.conn_), stmt_(other.stmt_), sql_(std::move(other.sql_)) {
    other.stmt_ = nullptr;
}

Stmt::~Stmt() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    conn_->give_back(std::move(sql_), stmt_);
}

void Stmt::check_bind(int rc, int index) {
    if (rc == SQLITE_OK) return;
    if (rc == SQLITE_RANGE)
        throw SqlError(fmt::format("Invalid parameter index: {}", index), rc);
    throw SqlError(conn_->errmsg(), rc);
}

Stmt& Stmt::bind(int index, std::nullopt_t) {
    check_bind(sqlite3_bind_null(stmt_, index), index);
    return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
    check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
    return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value), index);
    return *this;
}

Stmt& Stmt::bind(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value), index);
    return *this;
}

bool Stmt::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    std::string text = conn_->errmsg();
    sqlite3_reset(stmt_);
    throw SqlError(text, rc);
}

std::int64_t Stmt::run() {
    while (step()) {
    }
    return conn_->changes();
}

void Stmt::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

void Stmt::check_index(int col) const {
    if (col < 0 || col >= sqlite3_column_count(stmt_)) throw SqlError(fmt::format("Invalid column index: {}", col));
}

bool Stmt::is_null(int col) const {
    check_index(col);
    return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

void Stmt::type_error(int col) const {
    const char* name = sqlite3_column_name(stmt_, col);
    throw SqlError(fmt::format("Invalid column type {} at index: {}, name: {}",
                               type_name(sqlite3_column_type(stmt_, col)), col, name ? name : ""));
}

std::string Stmt::text(int col) const {
    check_index(col);
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) type_error(col);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

std::optional<std::string> Stmt::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

std::int64_t Stmt::i64(int col) const {
    check_index(col);
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) type_error(col);
    return sqlite3_column_int64(stmt_, col);
}

std::optional<std::int64_t> Stmt::opt_i64(int col) const {
    if (is_null(col)) return std::nullopt;
    return i64(col);
}

double Stmt::f64(int col) const {
    check_index(col);
    int type = sqlite3_column_type(stmt_, col);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) type_error(col);
    return sqlite3_column_double(stmt_, col);
}

std::optional<double> Stmt::opt_f64(int col) const {
    if (is_null(col)) return std::nullopt;
    return f64(col);
}

bool Stmt::boolean(int col) const { return i64(col) != 0; }

std::unique_ptr<Conn> Conn::open(const std::filesystem::path& path, int flags, int busy_ms) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw SqlError(text, rc);
    }
    sqlite3_extended_result_codes(db, 0);
    std::unique_ptr<Conn> conn(new Conn(db));
    conn->set_busy_timeout(busy_ms);
    return conn;
}

Conn::Conn(sqlite3* db) : db_(db), opened_at_(std::chrono::steady_clock::now()) { returned_at = opened_at_; }

Conn::~Conn() {
    for (auto& [sql, stmt] : lru_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

void Conn::exec(std::string_view sql) {
    std::string text(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqlError(message, rc);
    }
}

Stmt Conn::prepare(std::string_view sql) {
    if (auto it = index_.find(sql); it != index_.end()) {
        auto node = it->second;
        std::string text = std::move(node->first);
        sqlite3_stmt* stmt = node->second;
        index_.erase(it);
        lru_.erase(node);
        return Stmt(this, stmt, std::move(text));
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) throw SqlError(errmsg(), rc);
    if (!stmt) throw SqlError("empty statement");
    return Stmt(this, stmt, std::string(sql));
}

void Conn::give_back(std::string sql, sqlite3_stmt* stmt) {
    if (capacity_ == 0 || index_.count(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    lru_.emplace_front(std::move(sql), stmt);
    index_.emplace(lru_.front().first, lru_.begin());
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        sqlite3_finalize(lru_.back().second);
        lru_.pop_back();
    }
}

std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }

bool Conn::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Conn::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

void Conn::set_statement_cache_capacity(std::size_t capacity) {
    capacity_ = capacity;
    while (lru_.size() > capacity_) {
        index_.erase(lru_.back().first);
        sqlite3_finalize(lru_.back().second);
        lru_.pop_back();
    }
}

std::string Conn::errmsg() const { return sqlite3_errmsg(db_); }

Tx::Tx(Conn& conn, std::string_view begin_label, Mode mode) : conn_(conn) {
    try {
        conn_.exec(mode == Mode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
    } catch (const SqlError& e) {
        throw labelled(begin_label, e.what());
    }
}

Tx::~Tx() {
    if (!done_) rollback_if_open(conn_);
}

void Tx::commit(std::string_view commit_label) {
    try {
        conn_.exec("COMMIT");
        done_ = true;
    } catch (const SqlError& e) {
        rollback_if_open(conn_);
        done_ = true;
        throw labelled(commit_label, e.what());
    }
}

void Tx::rollback() {
    rollback_if_open(conn_);
    done_ = true;
}

void rollback_if_open(Conn& conn) {
    if (!conn.in_transaction()) return;
    try {
        conn.exec("ROLLBACK");
    } catch (const SqlError&) {
        // The original failure is what the caller reports.
    }
}

}  // namespace klavora::sqlite
