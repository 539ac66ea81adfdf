#pragma once
// The watchdog queue: one-shot and repeating timers on the monotonic clock, run on one named thread
// ("klavora-watchdog") for the whole process. A timer's handler runs on that thread; cancelling a
// timer stops every later firing (a firing already under way finishes).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace klavora::editor {

class MediaDecodeTimers {
public:
    using Clock = std::chrono::steady_clock;

    class Timer {
    public:
        void cancel();

    private:
        friend class MediaDecodeTimers;
        Timer(MediaDecodeTimers& owner, std::uint64_t id) : owner_(owner), id_(id) {}
        MediaDecodeTimers& owner_;
        std::uint64_t id_;
    };

    static MediaDecodeTimers& shared();

    MediaDecodeTimers();
    ~MediaDecodeTimers();
    MediaDecodeTimers(const MediaDecodeTimers&) = delete;
    MediaDecodeTimers& operator=(const MediaDecodeTimers&) = delete;

    // Fires first at `first`, then every `interval` when one is given.
    std::shared_ptr<Timer> schedule(Clock::time_point first, std::optional<Clock::duration> interval,
                                    std::function<void()> handler);

private:
    struct Entry {
        Clock::time_point due;
        std::optional<Clock::duration> interval;
        std::shared_ptr<std::function<void()>> handler;
    };
    void cancel(std::uint64_t id);
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t nextId_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace klavora::editor
