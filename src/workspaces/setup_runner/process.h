#pragma once
// The script's two output streams read into one bounded channel of text pieces, in arrival order.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace klavora::setup_runner::process {

inline constexpr std::size_t kReadBytes = 8192;
inline constexpr std::size_t kChannelPieces = 32;

class OutputChannel {
public:
    explicit OutputChannel(int senders) : senders_(senders) {}

    // Waits while the channel is full; false once the receiver is gone.
    bool send(std::string piece);
    void sender_done();
    // The receiver stops listening: waiting senders give up.
    void close_receiver();

    // Waits until a piece arrives, every sender is done, or `wake` answers true (checked
    // first). Answers the piece, or nothing.
    template <class Wake>
    std::optional<std::string> receive(Wake wake, bool& closed);
    // As receive, but gives up at `deadline`.
    template <class Clock, class Duration>
    std::optional<std::string> receive_until(const std::chrono::time_point<Clock, Duration>& deadline, bool& closed);
    // Wakes a receiver so it looks at its wake condition again.
    void notify();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> pieces_;
    int senders_;
    bool receiver_gone_ = false;
};

// One reader thread per stream: reads up to 8,192 bytes at a time, decodes each read on its own
// as UTF-8 (invalid bytes replaced) and sends it; ends on end of file, a read error, a stop
// request or a gone receiver, closing its stream.
class Readers {
public:
    Readers(OutputChannel& channel, std::vector<int> fds);
    ~Readers();
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    // Asks every reader to end and waits for them.
    void stop();

private:
    OutputChannel& channel_;
    int stop_fd_ = -1;
    std::vector<std::thread> threads_;
};

template <class Wake>
std::optional<std::string> OutputChannel::receive(Wake wake, bool& closed) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return wake() || !pieces_.empty() || senders_ == 0; });
    closed = false;
    if (wake()) return std::nullopt;
    if (!pieces_.empty()) {
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        cv_.notify_all();
        return piece;
    }
    closed = true;
    return std::nullopt;
}

template <class Clock, class Duration>
std::optional<std::string> OutputChannel::receive_until(const std::chrono::time_point<Clock, Duration>& deadline,
                                                        bool& closed) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_until(lock, deadline, [&] { return !pieces_.empty() || senders_ == 0; });
    closed = pieces_.empty() && senders_ == 0;
    if (pieces_.empty()) return std::nullopt;
    std::string piece = std::move(pieces_.front());
    pieces_.pop_front();
    cv_.notify_all();
    return piece;
}

}  // namespace klavora::setup_runner::process
