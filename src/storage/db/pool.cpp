#include "src/storage/db/pool.h"

#include "src/base/error/error.h"

#include <fmt/format.h>
#include <sqlite3.h>

namespace klavora::db {

namespace {

constexpr const char* kNotInitialised = "db pools not initialised \u2014 call Db::open() first";

std::mutex g_cell_mutex;
std::shared_ptr<PoolBundle> g_bundle;

}  // namespace

PooledConn::PooledConn(std::shared_ptr<Pool> pool, std::unique_ptr<sqlite::Conn> conn)
    : pool_(std::move(pool)), conn_(std::move(conn)) {}

PooledConn::~PooledConn() {
    if (pool_ && conn_) pool_->put(std::move(conn_));
}

std::shared_ptr<Pool> Pool::build(Options options) {
    std::shared_ptr<Pool> pool(new Pool(std::move(options)));
    for (std::size_t i = 0; i < pool->options_.size; ++i) pool->idle_.push_back(pool->open_one());
    return pool;
}

std::unique_ptr<sqlite::Conn> Pool::open_one() {
    auto conn = sqlite::Conn::open(options_.path, options_.flags, 5000);
    init_connection(*conn, options_.writer);
    return conn;
}

PooledConn Pool::get() { return get_for(options_.wait); }

PooledConn Pool::get_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        while (!idle_.empty()) {
            std::unique_ptr<sqlite::Conn> conn = std::move(idle_.back());
            idle_.pop_back();
            auto now = std::chrono::steady_clock::now();
            bool stale = now - conn->opened_at() > options_.max_lifetime ||
                         now - conn->returned_at > options_.max_idle;
            // A connection left inside a transaction is not handed out as is.
            if (conn->in_transaction()) sqlite::rollback_if_open(*conn);
            if (!stale && !conn->in_transaction()) {
                ++out_;
                return PooledConn(shared_from_this(), std::move(conn));
            }
            conn.reset();
        }
        if (idle_.size() + out_ < options_.size) {
            ++out_;
            lock.unlock();
            try {
                auto conn = open_one();
                return PooledConn(shared_from_this(), std::move(conn));
            } catch (const sqlite::SqlError& e) {
                lock.lock();
                --out_;
                last_error_ = e.what();
                cv_.notify_one();
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            cv_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
            continue;
        }
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty()) break;
    }
    std::string text = "timed out waiting for connection";
    if (!last_error_.empty()) text += ": " + last_error_;
    throw sqlite::SqlError(text);
}

void Pool::put(std::unique_ptr<sqlite::Conn> conn) {
    sqlite::rollback_if_open(*conn);
    conn->returned_at = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        --out_;
        idle_.push_back(std::move(conn));
    }
    cv_.notify_one();
}

void init_connection(sqlite::Conn& conn, bool writer) {
    conn.exec("PRAGMA temp_store = MEMORY");
    conn.exec("PRAGMA cache_size = -20000");
    conn.exec("PRAGMA mmap_size = 268435456");
    if (writer) {
        conn.exec("PRAGMA journal_mode = WAL");
        conn.exec("PRAGMA synchronous = NORMAL");
        conn.exec("PRAGMA journal_size_limit = 67108864");
        conn.set_busy_timeout(3000);
    }
    conn.set_statement_cache_capacity(256);
}

std::shared_ptr<PoolBundle> build_bundle(const std::filesystem::path& file) {
    auto bundle = std::make_shared<PoolBundle>();
    try {
        bundle->write = Pool::build({file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, true, 1});
    } catch (const sqlite::SqlError& e) {
        throw labelled("build write pool", e.what());
    }
    try {
        bundle->read = Pool::build({file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, false, kReadPoolSize});
    } catch (const sqlite::SqlError& e) {
        throw labelled("build read pool", e.what());
    }
    return bundle;
}

void install_bundle(std::shared_ptr<PoolBundle> bundle) {
    std::lock_guard lock(g_cell_mutex);
    if (g_bundle) throw AppError::other("db pools already initialised");
    g_bundle = std::move(bundle);
}

std::shared_ptr<PoolBundle> installed_bundle() {
    std::lock_guard lock(g_cell_mutex);
    return g_bundle;
}

PooledConn write_conn(const PoolBundle& bundle) {
    try {
        return bundle.write->get();
    } catch (const sqlite::SqlError& e) {
        throw labelled("borrow write connection", e.what());
    }
}

PooledConn read_conn(const PoolBundle& bundle) {
    try {
        return bundle.read->get();
    } catch (const sqlite::SqlError& e) {
        throw labelled("borrow read connection", e.what());
    }
}

PooledConn write_conn() {
    auto bundle = installed_bundle();
    if (!bundle) throw AppError::other(kNotInitialised);
    return write_conn(*bundle);
}

PooledConn read_conn() {
    auto bundle = installed_bundle();
    if (!bundle) throw AppError::other(kNotInitialised);
    return read_conn(*bundle);
}

}  // namespace klavora::db
