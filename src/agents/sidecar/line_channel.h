#pragma once
// The unbounded queue of lines for the sidecar's standard input. It closes when the last strong
// sender goes; weak senders (the stdout reader, the watchdog, browser replies) can push only while
// a strong one exists, so they never keep a dead sidecar's input open.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::sidecar {

class LineChannel {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::string> lines;
        std::size_t strong = 0;
        bool receiver_gone = false;
    };

    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}   // already counted
        Sender(const Sender& other) : state_(other.state_) {
            if (state_) {
                std::lock_guard lock(state_->mutex);
                ++state_->strong;
            }
        }
        Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
        Sender& operator=(Sender other) noexcept {
            std::swap(state_, other.state_);
            return *this;
        }
        ~Sender() { reset(); }

        void reset() {
            if (!state_) return;
            {
                std::lock_guard lock(state_->mutex);
                if (--state_->strong == 0) state_->ready.notify_all();
            }
            state_.reset();
        }
        // False when the receiver is gone (the line is dropped).
        bool push(std::string line) const {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_gone) return false;
            state_->lines.push_back(std::move(line));
            state_->ready.notify_one();
            return true;
        }
        std::weak_ptr<State> downgrade() const { return state_; }

    private:
        std::shared_ptr<State> state_;
    };

    class WeakSender {
    public:
        WeakSender() = default;
        explicit WeakSender(std::weak_ptr<State> state) : state_(std::move(state)) {}
        // A strong sender while one still exists.
        std::optional<Sender> upgrade() const {
            auto state = state_.lock();
            if (!state) return std::nullopt;
            std::lock_guard lock(state->mutex);
            if (state->strong == 0) return std::nullopt;
            ++state->strong;
            return Sender(std::move(state));
        }

    private:
        std::weak_ptr<State> state_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() { close(); }
        // Waits for a line; nullopt once every strong sender is gone and the queue is empty,
        // or when `stop` turns true (checked on every wake-up).
        template <class Stop>
        std::optional<std::string> recv(Stop stop) {
            std::unique_lock lock(state_->mutex);
            state_->ready.wait(lock, [&] { return !state_->lines.empty() || state_->strong == 0 || stop(); });
            if (stop() || state_->lines.empty()) return std::nullopt;
            std::string line = std::move(state_->lines.front());
            state_->lines.pop_front();
            return line;
        }
        void wake() {
            std::lock_guard lock(state_->mutex);
            state_->ready.notify_all();
        }
        void close() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->lines.clear();
        }

    private:
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        state->strong = 1;
        return {Sender(state), Receiver(state)};
    }
};

}  // namespace klavora::sidecar
