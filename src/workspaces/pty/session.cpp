#include "src/workspaces/pty/session.h"

#include "src/base/logging/logging.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klavora::pty {
namespace {

constexpr std::string_view kLogTarget = "klavora::pty";
constexpr std::chrono::milliseconds kPausePoll{5};
constexpr std::chrono::milliseconds kBatchQuiet{8};

void emit_event(Shared& s, const std::string& name, const std::string& payload) {
    if (s.events == nullptr || !dispatch::valid_event_name(name)) return;
    try {
        s.events->deliver(name, dispatch::EventTarget::all(), payload);
    } catch (const std::exception&) {
        // A window that cannot take the event does not stop the terminal.
    }
}

}  // namespace

void OutputBuffer::append(std::string_view bytes) {
    if (bytes.size() >= kScrollbackBytes) {
        data_.assign(bytes.substr(bytes.size() - kScrollbackBytes));
        start_ = 0;
        return;
    }
    data_.append(bytes);
    if (size() > kScrollbackBytes) start_ = data_.size() - kScrollbackBytes;
    // Moving the live bytes down once per buffer length keeps appends cheap.
    if (start_ >= kScrollbackBytes) {
        data_.erase(0, start_);
        start_ = 0;
    }
}

bool ChunkQueue::send(std::string chunk) {
    {
        std::lock_guard lock(mutex_);
        if (receiver_closed_) return false;
        chunks_.push_back(std::move(chunk));
    }
    ready_.notify_one();
    return true;
}

void ChunkQueue::close_sender() {
    {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
    }
    ready_.notify_all();
}

void ChunkQueue::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    chunks_.clear();
}

ChunkQueue::Wait ChunkQueue::receive(std::string& chunk, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [&] { return !chunks_.empty() || sender_closed_; })) return Wait::Timeout;
    if (chunks_.empty()) return Wait::Closed;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    return Wait::Chunk;
}

Terminal::~Terminal() {
    if (master >= 0) ::close(master);
    if (wake >= 0) ::close(wake);
}

void Shared::kill_child() {
    std::lock_guard lock(child_mutex);
    if (child <= 0 || reaped) return;
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
}

void Shared::reap_child(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        {
            std::lock_guard lock(child_mutex);
            if (child <= 0 || reaped) return;
            int status = 0;
            pid_t got = ::waitpid(child, &status, WNOHANG);
            if (got == child || (got < 0 && errno == ECHILD)) {
                reaped = true;
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void reader_thread(std::shared_ptr<Shared> s, std::shared_ptr<ChunkQueue> queue) {
    auto terminal = s->terminal;
    if (!terminal || terminal->master < 0) {
        logging::warn(kLogTarget, "pty reader unavailable", {{"id", s->id}});
        queue->close_sender();
        return;
    }
    std::string buffer(kReadChunk, '\0');
    std::size_t after_close = 0;
    while (true) {
        const bool closing = s->closing.load();
        if (s->paused.load() && !closing) {
            std::this_thread::sleep_for(kPausePoll);
            continue;
        }
        // Once the session is closed, only what is already there is read, and not without end.
        if (closing && after_close > kScrollbackBytes) break;
        pollfd fds[2] = {{terminal->master, POLLIN, 0}, {terminal->wake, POLLIN, 0}};
        int ready = ::poll(fds, 2, closing ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (s->closing.load() && (ready == 0 || closing)) break;
            continue;
        }
        ssize_t n = ::read(terminal->master, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (closing) after_close += chunk.size();
        s->bytes_read += static_cast<std::uint64_t>(n);
        bool visible = false;
        {
            std::lock_guard lock(s->output_mutex);
            s->output.append(chunk);
            visible = s->visible.load();
            if (!visible) {
                s->bytes_suppressed += static_cast<std::uint64_t>(n);
                s->renderer_dirty = true;
            }
        }
        {
            std::lock_guard lock(s->model_mutex);
            s->model.push(chunk);
        }
        if (visible && !queue->send(std::string(chunk))) break;
    }
    queue->close_sender();
    s->reap_child(std::chrono::milliseconds(500));
}

void flush_batch(Shared& s, const std::string& data_event, std::string_view batch) {
    bool delivered = false;
    if (s.channel) {
        delivered = s.channel->send(batch);
        if (!delivered) logging::warn(kLogTarget, "pty raw channel send failed: channel closed", {{"id", s.id}});
    }
    if (!delivered) {
        if (s.events == nullptr) return;
        emit_event(s, data_event, fmt::format("\"{}\"", dispatch::base64_encode(batch)));
    }
    s.bytes_sent += batch.size();
    s.batches_sent += 1;
}

void emitter_thread(std::shared_ptr<Shared> s, std::shared_ptr<ChunkQueue> queue) {
    const std::string data_event = fmt::format("pty:{}:data", s->id);
    const std::string exit_event = fmt::format("pty:{}:exit", s->id);
    std::string batch, chunk;
    while (true) {
        auto got = queue->receive(chunk, kBatchQuiet);
        if (got == ChunkQueue::Wait::Closed) break;
        if (got == ChunkQueue::Wait::Timeout) {
            if (!batch.empty()) {
                flush_batch(*s, data_event, batch);
                batch.clear();
            }
            continue;
        }
        batch += chunk;
        if (batch.size() >= kBatchBytes) {
            flush_batch(*s, data_event, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) flush_batch(*s, data_event, batch);
    queue->close_receiver();
    s->exited = true;
    emit_event(*s, exit_event, "null");
}

void name_thread(std::thread& thread, const std::string& name) {
    ::pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace klavora::pty
