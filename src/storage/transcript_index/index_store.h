#pragma once
// transcript-index.db: one searchable digest per chat, derived from chat.db and rebuilt on demand.
// One connection serves the process, behind one lock; a revision counter per row makes every write
// lose against an invalidation that happened after the digest was prepared.

#include "src/storage/sqlite/sqlite.h"
#include "src/storage/transcript_index/transcript_turn.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct sqlite3;

namespace klavora::transcript_index {

struct DigestContent {
    std::string built_from;
    std::string text;
    std::string text_lower;
    std::int64_t turn_count = 0;
};

struct PreparedDigest {
    std::optional<DigestContent> content;  // absent when the chat no longer exists
    std::int64_t revision = 0;
};

struct DigestPruneCandidate {
    std::string chat_id;
    std::string built_from;
    std::int64_t revision = 0;
};

// A read connection to chat.db borrowed from its pool. `owner` keeps the lease alive and lets the
// turn loader reach the pooled connection it came from.
struct ChatConn {
    sqlite::Conn* conn = nullptr;
    std::shared_ptr<void> owner;
};

// What the index reads from the rest of the application; start-up hands these over when it opens
// the index.
struct Sources {
    std::function<ChatConn()> read_conn;
    // All turns of a chat, in transcript order, without tool summaries, unbounded.
    std::function<std::vector<TranscriptTurn>(const ChatConn&, const std::string& chat_id)> load_turns;
    // The chats that were running when chat.db was opened; nothing until it was opened.
    std::function<std::optional<std::vector<std::string>>()> chats_running_at_open;
};

// The borrowed chat connection as a statement source.
sqlite::Conn& chat_sql(const ChatConn& chat);

// The process-wide cell of the index connection (`INDEX`) with its stale-refresh flag (`BUILDING`).
class Index {
public:
    class Guard {
    public:
        sqlite::Conn& operator*() const { return *conn_; }
        sqlite::Conn* operator->() const { return conn_; }

    private:
        friend class Index;
        Guard(std::mutex& m, sqlite::Conn* conn) : lock_(m), conn_(conn) {}
        std::unique_lock<std::mutex> lock_;
        sqlite::Conn* conn_;
    };

    Index() = default;
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;
    ~Index();

    // Opens, migrates and stores the connection with the sources that feed it; a second call keeps
    // the first connection and sources.
    void open_file(const std::filesystem::path& file, Sources sources = {});
    bool available() const { return cell_.load() != nullptr; }
    // The sources given when the index was opened; none before.
    Sources sources() const;
    // Fails with "transcript index unavailable" until opened.
    Guard lock();
    // Deletes the chat's row; never fails.
    void forget_chat(std::string_view chat_id) noexcept;

    std::atomic<bool> building{false};

    // Starts `work` on the index's own refresh thread unless one is still running.
    void start_background(std::function<void()> work);
    // Asks a running refresh to stop after its current chat and waits for it.
    void stop_background();
    bool stop_requested() const { return stop_.load(); }

private:
    struct Cell {
        std::mutex mutex;
        std::unique_ptr<sqlite::Conn> conn;
        Sources sources;
    };
    std::atomic<Cell*> cell_{nullptr};
    std::mutex thread_mutex_;
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> worker_done_;
    std::atomic<bool> stop_{false};
};

// The application's index.
Index& global_index();

// Opens transcript-index.db in the application data folder into the global index.
void open(Sources sources);
Index::Guard index();
void forget_chat(std::string_view chat_id) noexcept;

void ensure_index_columns(sqlite::Conn& conn);
std::int64_t invalidate_chat_digest(sqlite::Conn& index, std::string_view chat_id);
std::int64_t digest_revision(sqlite::Conn& index, std::string_view chat_id);
std::optional<std::string> chat_stale_key(const ChatConn& chat, std::string_view chat_id);
// What a digest was built from: the chat's updated_at and its messages_version, which chat.db's
// triggers count up on every change to the chat's rows.
std::string format_stale_key(std::string_view updated_at, std::int64_t messages_version);
bool write_chat_digest(sqlite::Conn& index, std::string_view chat_id, const PreparedDigest& digest);
bool write_chat_digest_if_current(const ChatConn& chat, sqlite::Conn& index, std::string_view chat_id,
                                  const PreparedDigest& digest);
std::vector<DigestPruneCandidate> digest_prune_candidates(sqlite::Conn& index);
bool prune_chat_digest_if_unchanged(const ChatConn& chat, sqlite::Conn& index,
                                    const DigestPruneCandidate& candidate);

}  // namespace klavora::transcript_index
