#pragma once
// The main actor: one thread runs every piece of command-host work, in the order it was posted,
// plus timers. Other threads (the standard-input reader, signal handling, accessibility lanes,
// capture streams) only post work to it.

#include "KlavoraRodariraZuv/runtime/Clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace rodarira::runtime {

class Loop {
public:
    explicit Loop(Clock& clock);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    Clock& clock() { return clock_; }

    // Any thread.
    void post(std::function<void()> fn);
    void stop();
    bool stopped() const;

    // Main thread. Timers fire in due order (ties in the order they were added).
    std::uint64_t addTimer(std::int64_t dueNs, std::function<void()> fn);
    void cancelTimer(std::uint64_t id);

    // Runs what is ready now; answers the nanoseconds until the next timer, or -1 when none.
    std::int64_t runReady();
    // Blocks running work until `stop`; the thread that calls it becomes the main thread.
    void run();
    // Tests: runs until nothing is ready. With a virtual clock it jumps to each next timer up to
    // `untilNs` (monotonic), so sleeps and time-outs pass at once.
    void drain(std::int64_t untilNs = std::numeric_limits<std::int64_t>::max());

    // Readable when work was posted; lets a foreign event loop (Qt) drive this one.
    int wakeFd() const { return wakeFd_; }
    void clearWake();
    bool onMainThread() const;
    void adoptCurrentThread();

private:
    Clock& clock_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    bool stopped_ = false;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> timers_;
    std::map<std::uint64_t, std::int64_t> timerDue_;
    std::uint64_t nextTimer_ = 1;
    std::thread::id mainThread_;
};

}  // namespace rodarira::runtime
