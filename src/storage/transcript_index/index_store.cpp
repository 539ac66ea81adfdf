#include "src/storage/transcript_index/index_store.h"

#include "src/storage/transcript_index/digest_terms.h"

#include "src/storage/app_home/app_home.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/transcript_index/rows.h"

#include <sqlite3.h>
#include <fmt/format.h>
#include <pthread.h>

namespace klavora::transcript_index {
namespace {

constexpr std::string_view kLogTarget = "klavora::transcript_index";

template <class F>
auto labelled_sql(std::string_view label, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const sqlite::SqlError& e) {
        throw labelled(label, e.what());
    }
}

}  // namespace

sqlite::Conn& chat_sql(const ChatConn& chat) {
    if (!chat.conn) throw AppError::other("chat database connection missing");
    return *chat.conn;
}

Sources Index::sources() const {
    const Cell* cell = cell_.load();
    return cell ? cell->sources : Sources{};
}

Index::~Index() {
    stop_background();
    delete cell_.load();
}

void Index::open_file(const std::filesystem::path& file, Sources sources) {
    if (available()) return;
    std::unique_ptr<sqlite::Conn> conn;
    try {
        conn = sqlite::Conn::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0);
    } catch (const sqlite::SqlError& e) {
        throw labelled("open transcript index", e.what());
    }
    labelled_sql("transcript index busy_timeout", [&] { conn->set_busy_timeout(3000); });
    labelled_sql("transcript index pragmas", [&] {
        conn->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        // Searches scan every digest: map the file instead of copying pages through read calls.
        conn->exec("PRAGMA mmap_size=268435456; PRAGMA cache_size=-20000;");
    });
    labelled_sql("transcript index schema", [&] {
        conn->exec(
            "CREATE TABLE IF NOT EXISTS chat_digests ("
            " chat_id TEXT PRIMARY KEY,"
            " built_from TEXT NOT NULL,"
            " turn_count INTEGER NOT NULL,"
            " text TEXT NOT NULL,"
            " text_lower TEXT NOT NULL DEFAULT '',"
            " revision INTEGER NOT NULL DEFAULT 0)");
    });
    ensure_index_columns(*conn);
    labelled_sql("transcript index search function", [&] { register_digest_terms_function(*conn); });
    auto cell = std::make_unique<Cell>();
    cell->conn = std::move(conn);
    cell->sources = std::move(sources);
    Cell* expected = nullptr;
    if (cell_.compare_exchange_strong(expected, cell.get())) cell.release();
}

Index::Guard Index::lock() {
    Cell* cell = cell_.load();
    if (!cell) throw AppError::other("transcript index unavailable");
    return Guard(cell->mutex, cell->conn.get());
}

void Index::forget_chat(std::string_view chat_id) noexcept {
    try {
        if (!available()) return;
        auto guard = lock();
        guard->prepare("DELETE FROM chat_digests WHERE chat_id = ?1").bind(1, chat_id).run();
    } catch (...) {
        // A row left behind is pruned by the next stale refresh.
    }
}

void Index::start_background(std::function<void()> work) {
    std::lock_guard lock(thread_mutex_);
    if (worker_.joinable()) {
        if (!worker_done_->load()) return;
        worker_.join();
    }
    stop_ = false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    worker_done_ = done;
    worker_ = std::thread([work = std::move(work), done] {
        pthread_setname_np(pthread_self(), "transcript-index");
        try {
            work();
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("transcript index background refresh failed: {}", e.what()));
        }
        done->store(true);
    });
}

void Index::stop_background() {
    std::lock_guard lock(thread_mutex_);
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    stop_ = false;
}

Index& global_index() {
    // Never destroyed: a refresh thread may still run while the process exits.
    static Index* index = new Index();
    return *index;
}

void open(Sources sources) {
    std::filesystem::path dir;
    try {
        dir = app_home::app_data();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    global_index().open_file(dir / "transcript-index.db", std::move(sources));
}

Index::Guard index() { return global_index().lock(); }

void forget_chat(std::string_view chat_id) noexcept { global_index().forget_chat(chat_id); }

void ensure_index_columns(sqlite::Conn& conn) {
    labelled_sql("transcript index migration begin", [&] { conn.exec("BEGIN IMMEDIATE"); });
    try {
        std::vector<std::string> columns;
        labelled_sql("transcript index columns", [&] {
            auto st = conn.prepare("PRAGMA table_info(chat_digests)");
            while (st.step()) columns.push_back(st.text(1));
        });
        auto has = [&](std::string_view name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
        bool added = false;
        if (!has("text_lower")) {
            labelled_sql("transcript index add text_lower",
                         [&] { conn.exec("ALTER TABLE chat_digests ADD COLUMN text_lower TEXT NOT NULL DEFAULT '';"); });
            added = true;
        }
        if (!has("revision")) {
            labelled_sql("transcript index add revision",
                         [&] { conn.exec("ALTER TABLE chat_digests ADD COLUMN revision INTEGER NOT NULL DEFAULT 0;"); });
            added = true;
        }
        if (added) {
            labelled_sql("transcript index invalidate migration",
                         [&] { conn.exec("UPDATE chat_digests SET built_from = ''"); });
        }
        labelled_sql("transcript index search table", [&] { ensure_digest_terms(conn); });
        labelled_sql("transcript index migration commit", [&] { conn.exec("COMMIT"); });
    } catch (...) {
        try {
            conn.exec("ROLLBACK");
        } catch (const sqlite::SqlError&) {
            // The first error is rethrown below; a failed ROLLBACK adds nothing to it.
        }
        throw;
    }
}

std::int64_t invalidate_chat_digest(sqlite::Conn& index, std::string_view chat_id) {
    return labelled_sql("digest invalidate", [&] {
        auto st = index.prepare(
            "INSERT INTO chat_digests (chat_id, built_from, turn_count, text, text_lower, revision)"
            " VALUES (?1, '', 0, '', '', 1)"
            " ON CONFLICT(chat_id) DO UPDATE SET built_from = '', revision = chat_digests.revision + 1"
            " RETURNING revision");
        st.bind(1, chat_id);
        if (!st.step()) throw sqlite::SqlError("no revision returned");
        std::int64_t revision = st.i64(0);
        while (st.step()) {
        }
        return revision;
    });
}

std::int64_t digest_revision(sqlite::Conn& index, std::string_view chat_id) {
    return labelled_sql("digest revision", [&]() -> std::int64_t {
        auto st = index.prepare("SELECT revision FROM chat_digests WHERE chat_id = ?1");
        st.bind(1, chat_id);
        return st.step() ? st.i64(0) : 0;
    });
}

std::string format_stale_key(std::string_view updated_at, std::int64_t messages_version) {
    return fmt::format("v2|{}|{}", updated_at, messages_version);
}

std::optional<std::string> chat_stale_key(const ChatConn& chat, std::string_view chat_id) {
    auto& conn = chat_sql(chat);
    return labelled_sql("digest updated_at", [&]() -> std::optional<std::string> {
        auto st = conn.prepare("SELECT updated_at, messages_version FROM chats WHERE id = ?1");
        st.bind(1, chat_id);
        if (!st.step()) return std::nullopt;
        return format_stale_key(st.text(0), st.i64(1));
    });
}

bool write_chat_digest(sqlite::Conn& index, std::string_view chat_id, const PreparedDigest& digest) {
    if (!digest.content) {
        return labelled_sql("digest delete", [&] {
            return index.prepare("DELETE FROM chat_digests WHERE chat_id = ?1 AND revision = ?2")
                       .bind(1, chat_id)
                       .bind(2, digest.revision)
                       .run() > 0;
        });
    }
    const DigestContent& c = *digest.content;
    return labelled_sql("digest upsert", [&] {
        return index
                   .prepare(
                       "INSERT INTO chat_digests (chat_id, built_from, turn_count, text, text_lower, revision)"
                       " SELECT ?1, ?2, ?3, ?4, ?5, ?6"
                       " WHERE ?6 = 0 OR EXISTS (SELECT 1 FROM chat_digests WHERE chat_id = ?1 AND revision = ?6)"
                       " ON CONFLICT(chat_id) DO UPDATE SET built_from = excluded.built_from,"
                       " turn_count = excluded.turn_count, text = excluded.text, text_lower = excluded.text_lower"
                       " WHERE chat_digests.revision = ?6")
                   .bind(1, chat_id)
                   .bind(2, c.built_from)
                   .bind(3, c.turn_count)
                   .bind(4, c.text)
                   .bind(5, c.text_lower)
                   .bind(6, digest.revision)
                   .run() > 0;
    });
}

bool write_chat_digest_if_current(const ChatConn& chat, sqlite::Conn& index, std::string_view chat_id,
                                  const PreparedDigest& digest) {
    auto key = chat_stale_key(chat, chat_id);
    if (key && digest.content && digest.content->built_from == *key) return write_chat_digest(index, chat_id, digest);
    if (!key && !digest.content) return write_chat_digest(index, chat_id, digest);
    return false;
}

std::vector<DigestPruneCandidate> digest_prune_candidates(sqlite::Conn& index) {
    return labelled_sql("digest prune candidates", [&] {
        std::vector<DigestPruneCandidate> out;
        auto st = index.prepare("SELECT chat_id, revision, built_from FROM chat_digests");
        while (st.step()) out.push_back({st.text(0), st.text(2), st.i64(1)});
        return out;
    });
}

bool prune_chat_digest_if_unchanged(const ChatConn& chat, sqlite::Conn& index,
                                    const DigestPruneCandidate& candidate) {
    auto& conn = chat_sql(chat);
    bool exists = labelled_sql("digest prune source", [&] {
        auto st = conn.prepare("SELECT EXISTS(SELECT 1 FROM chats WHERE id = ?1)");
        st.bind(1, candidate.chat_id);
        return st.step() && st.i64(0) != 0;
    });
    if (exists) return false;
    return labelled_sql("digest prune delete", [&] {
        return index.prepare("DELETE FROM chat_digests WHERE chat_id = ?1 AND revision = ?2 AND built_from = ?3")
                   .bind(1, candidate.chat_id)
                   .bind(2, candidate.revision)
                   .bind(3, candidate.built_from)
                   .run() > 0;
    });
}

}  // namespace klavora::transcript_index
