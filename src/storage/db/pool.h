#pragma once
// The two connection pools of chat.db and the process-wide cell that holds them once opened.

#include "src/storage/sqlite/sqlite.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace klavora::db {

class Pool;

// A borrowed connection; it goes back to its pool when dropped.
class PooledConn {
public:
    PooledConn(std::shared_ptr<Pool> pool, std::unique_ptr<sqlite::Conn> conn);
    PooledConn(PooledConn&&) noexcept = default;
    PooledConn& operator=(PooledConn&&) = delete;
    ~PooledConn();
    sqlite::Conn& operator*() const { return *conn_; }
    sqlite::Conn* operator->() const { return conn_.get(); }
    sqlite::Conn& get() const { return *conn_; }

private:
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<sqlite::Conn> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
public:
    struct Options {
        std::filesystem::path path;
        int flags = 0;
        bool writer = false;
        std::size_t size = 1;
        std::chrono::milliseconds wait{30000};
        std::chrono::seconds max_lifetime{1800};
        std::chrono::seconds max_idle{600};
    };
    // Opens and sets up all connections; throws sqlite::SqlError with the first failure.
    static std::shared_ptr<Pool> build(Options options);

    // Waits up to the pool's time-out; throws sqlite::SqlError "timed out waiting for connection[: last error]".
    PooledConn get();
    // For tests: borrow with another wait.
    PooledConn get_for(std::chrono::milliseconds wait);

private:
    friend class PooledConn;
    explicit Pool(Options options) : options_(std::move(options)) {}
    std::unique_ptr<sqlite::Conn> open_one();
    void put(std::unique_ptr<sqlite::Conn> conn);

    Options options_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<sqlite::Conn>> idle_;
    std::size_t out_ = 0;
    std::string last_error_;
};

// The pair of pools: 8 read-only connections, 1 read-write connection.
struct PoolBundle {
    std::shared_ptr<Pool> read;
    std::shared_ptr<Pool> write;
};

inline constexpr std::size_t kReadPoolSize = 8;

// Builds the write pool first (it creates the file and switches it to WAL), then the read pool.
std::shared_ptr<PoolBundle> build_bundle(const std::filesystem::path& file);

// Applies the per-connection settings; `writer` adds WAL, NORMAL sync, the journal limit and 3 s busy.
void init_connection(sqlite::Conn& conn, bool writer);

// The process-wide cell: filled at most once.
void install_bundle(std::shared_ptr<PoolBundle> bundle);  // throws AppError "db pools already initialised"
std::shared_ptr<PoolBundle> installed_bundle();             // null until installed

// Borrow from the installed pools; AppError when not installed or when no connection comes in time.
PooledConn write_conn();
PooledConn read_conn();
PooledConn write_conn(const PoolBundle& bundle);
PooledConn read_conn(const PoolBundle& bundle);

}  // namespace klavora::db
