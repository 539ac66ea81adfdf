#pragma once
// A small RAII layer over the SQLite C API for the transcript index and the chat-database reads it
// makes. Failures throw sql::Error carrying SQLite's own text; callers put their labels in front.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace klavora::transcript_index::sql {

struct Error : std::runtime_error {
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

class Connection;

class Statement {
public:
    Statement(Connection& conn, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bind_null(int index);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // True when a row is ready; false when done. A failing step throws.
    bool step();
    // Runs to completion; returns the number of rows changed.
    std::int64_t run();

    bool is_null(int col) const;
    // Strict readers: throw Error when the column does not hold the type.
    std::string text(int col) const;
    std::int64_t integer(int col) const;
    std::optional<std::string> opt_text(int col) const;

private:
    Connection* conn_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens (read-write, creating when missing) with a busy time-out in milliseconds.
    static std::unique_ptr<Connection> open(const std::filesystem::path& path, bool read_only = false);
    // Wraps a handle someone else owns and closes.
    static Connection borrow(sqlite3* handle) { return Connection(handle, false); }

    Connection(Connection&& other) noexcept : db_(other.db_), owned_(other.owned_) { other.db_ = nullptr; }
    Connection& operator=(Connection&&) = delete;
    Connection(const Connection&) = delete;
    ~Connection();

    void exec(std::string_view sql);
    void set_busy_timeout(int ms);
    Statement prepare(std::string_view sql) { return Statement(*this, sql); }
    std::int64_t changes() const;
    std::string errmsg() const;
    sqlite3* raw() const { return db_; }

private:
    Connection(sqlite3* db, bool owned) : db_(db), owned_(owned) {}
    sqlite3* db_;
    bool owned_;
};

}  // namespace klavora::transcript_index::sql
