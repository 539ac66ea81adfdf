#pragma once
// One terminal session's shared state and the two threads that move its output: the reader keeps
// the last 1 MiB of raw output and the screen model up to date and passes output on while the
// terminal is shown; the emitter batches it for the web view and announces the end of the output.

#include "src/host/dispatch/events.h"
#include "src/workspaces/terminal_model/terminal_model.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace klavora::pty {

inline constexpr std::size_t kScrollbackBytes = 1048576;
inline constexpr std::size_t kReadChunk = 65536;
inline constexpr std::size_t kBatchBytes = 262144;

// The most recent output bytes, at most kScrollbackBytes; old bytes drop off the front.
class OutputBuffer {
public:
    void append(std::string_view bytes);
    std::string_view view() const { return std::string_view(data_).substr(start_); }
    std::size_t size() const { return data_.size() - start_; }

private:
    std::string data_;
    std::size_t start_ = 0;
};

// The unbounded hand-over from reader to emitter; the reader closes it when it ends.
class ChunkQueue {
public:
    // False once the receiver is gone.
    bool send(std::string chunk);
    void close_sender();
    void close_receiver();
    enum class Wait { Chunk, Timeout, Closed };
    // Waits at most `timeout` for the next chunk.
    Wait receive(std::string& chunk, std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> chunks_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

// The master side of the pseudo-terminal and an event that wakes the reader when the session
// is closed; both closed when the last holder lets go.
struct Terminal {
    int master = -1;
    int wake = -1;
    ~Terminal();
};

struct Shared {
    std::string id;
    std::shared_ptr<Terminal> terminal;
    std::mutex master_mutex;  // resizing and the foreground group
    std::mutex writer_mutex;  // input
    std::mutex child_mutex;
    pid_t child = -1;
    bool reaped = false;

    std::mutex output_mutex;
    OutputBuffer output;
    std::mutex model_mutex;
    terminal_model::TerminalModel model;

    std::atomic<bool> exited{false}, persist_snapshot{false}, paused{false}, visible{true}, renderer_dirty{false};
    std::atomic<bool> closing{false};
    std::atomic<std::uint64_t> visibility_seq{0}, bytes_read{0}, bytes_sent{0}, bytes_suppressed{0},
        suppressed_revealed{0}, batches_sent{0};

    dispatch::EventSink* events = nullptr;
    std::shared_ptr<dispatch::DataChannel> channel;

    Shared(std::string session_id, std::uint16_t rows, std::uint16_t cols) : id(std::move(session_id)), model(rows, cols) {}

    // Kills the shell (once) and collects its exit status.
    void kill_child();
    // Collects the exit status of a shell that has ended, waiting at most `wait`.
    void reap_child(std::chrono::milliseconds wait);
};

void reader_thread(std::shared_ptr<Shared> session, std::shared_ptr<ChunkQueue> queue);
void emitter_thread(std::shared_ptr<Shared> session, std::shared_ptr<ChunkQueue> queue);
// Delivers one batch over the session's channel, else as the "pty:{id}:data" event.
void flush_batch(Shared& session, const std::string& data_event, std::string_view batch);

// Thread names are cut to what the system keeps (15 bytes).
void name_thread(std::thread& thread, const std::string& name);

}  // namespace klavora::pty
