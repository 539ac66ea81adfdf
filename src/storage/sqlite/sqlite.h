#pragma once
// A thin RAII layer over the SQLite C API: connections with a prepared-statement cache,
// statements with numbered parameters and strict column conversions. Every failure throws
// SqlError carrying SQLite's own text, which callers put behind their labels.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace klavora::sqlite {

struct SqlError : std::runtime_error {
    explicit SqlError(const std::string& text, int code = 1) : std::runtime_error(text), code(code) {}
    int code;
};

// The text a lookup that requires a row gives when there is none.
inline constexpr const char* kNoRows = "Query returned no rows";

class Conn;

class Stmt {
public:
    Stmt(Conn* conn, sqlite3_stmt* stmt, std::string sql);
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&&) = delete;
    Stmt(const Stmt&) = delete;
    ~Stmt();

    // Parameters are numbered from 1, as ?1, ?2 ... in the statement text.
    Stmt& bind(int index, std::nullopt_t);
    Stmt& bind(int index, std::string_view text);
    Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Stmt& bind(int index, std::int64_t value);
    Stmt& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Stmt& bind(int index, double value);
    Stmt& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    template <class T>
    Stmt& bind(int index, const std::optional<T>& value) {
        if (value) return bind(index, *value);
        return bind(index, std::nullopt);
    }
    // Binds the arguments to ?1, ?2 ... in order.
    template <class... A>
    Stmt& bind_all(const A&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Steps once: true when a row is ready, false when the statement is done.
    bool step();
    // Runs to completion and returns the number of rows changed.
    std::int64_t run();
    // Makes the statement ready to run again with new parameters.
    void reset();

    int column_count() const;
    bool is_null(int col) const;
    // Strict readers: text only from TEXT, integers only from INTEGER, doubles from INTEGER or
    // REAL, booleans from INTEGER; optional readers give nothing on NULL.
    std::string text(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::int64_t i64(int col) const;
    std::optional<std::int64_t> opt_i64(int col) const;
    double f64(int col) const;
    std::optional<double> opt_f64(int col) const;
    bool boolean(int col) const;

    sqlite3_stmt* raw() const { return stmt_; }

private:
    [[noreturn]] void type_error(int col) const;
    void check_index(int col) const;
    void check_bind(int rc, int index);
    Conn* conn_;
    sqlite3_stmt* stmt_;
    std::string sql_;
};

class Conn {
public:
    // Opens `path` with SQLite open flags and the busy time-out in milliseconds.
    static std::unique_ptr<Conn> open(const std::filesystem::path& path, int flags, int busy_ms);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // Runs a batch of statements without parameters.
    void exec(std::string_view sql);
    Stmt prepare(std::string_view sql);
    std::int64_t changes() const;
    bool in_transaction() const;
    void set_busy_timeout(int ms);
    void set_statement_cache_capacity(std::size_t capacity);
    std::string errmsg() const;
    sqlite3* raw() const { return db_; }

    std::chrono::steady_clock::time_point opened_at() const { return opened_at_; }
    std::chrono::steady_clock::time_point returned_at;

private:
    friend class Stmt;
    explicit Conn(sqlite3* db);
    void give_back(std::string sql, sqlite3_stmt* stmt);
    sqlite3* db_;
    std::chrono::steady_clock::time_point opened_at_;
    std::size_t capacity_ = 256;
    // Most recently used first; one idle statement per text.
    std::list<std::pair<std::string, sqlite3_stmt*>> lru_;
    std::unordered_map<std::string_view, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> index_;
};

// A transaction on a connection: begun at construction, rolled back at destruction unless
// committed (only while SQLite still reports it open).
class Tx {
public:
    enum class Mode { Deferred, Immediate };
    // Failures of BEGIN and COMMIT throw AppError with the given labels. Immediate by default: a
    // deferred transaction that reads first cannot wait for another process's write lock.
    Tx(Conn& conn, std::string_view begin_label, Mode mode = Mode::Immediate);
    ~Tx();
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit(std::string_view commit_label);
    void rollback();
    Conn& conn() { return conn_; }

private:
    Conn& conn_;
    bool done_ = false;
};

// Issues ROLLBACK when the connection is still inside a transaction, ignoring its failure.
void rollback_if_open(Conn& conn);

}  // namespace klavora::sqlite
