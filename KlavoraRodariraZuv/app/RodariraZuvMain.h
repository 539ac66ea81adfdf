#pragma once
// The helper's entry: standard input read on its own thread, termination signals observed on their
// own thread, and the watchdog that ends the process 8 seconds after the first end of input or
// signal, whatever the orderly shutdown is doing.

#include "KlavoraRodariraZuv/control/NativeController.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace rodarira {

class ExitWatchdog {
public:
    ExitWatchdog();
    ~ExitWatchdog();
    // Ends the process with status 0, without exit handlers, 8 seconds from now at the latest.
    void exitAfterGracePeriod();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::thread thread_;
};

// Reads request lines from `fd` and hands each to the controller on the loop, in order; a line of
// 3,000,000 bytes or more is dropped without being kept in memory. At end of input arms the watchdog
// and starts the shutdown.
class StandardInputReader {
public:
    StandardInputReader(int fd, runtime::Loop& loop, NativeController& controller, ExitWatchdog& watchdog);
    ~StandardInputReader();

private:
    void run();
    int fd_;
    runtime::Loop& loop_;
    NativeController& controller_;
    ExitWatchdog& watchdog_;
    std::thread thread_;
};

// SIGTERM, SIGINT and SIGHUP never end the process directly: they are blocked and waited for on an
// owned thread, which arms the watchdog and starts the shutdown for each delivery.
class TerminationSignals {
public:
    static void blockInThisThread();   // before any other thread exists
    TerminationSignals(runtime::Loop& loop, NativeController& controller, ExitWatchdog& watchdog);
    ~TerminationSignals();

private:
    void run();
    runtime::Loop& loop_;
    NativeController& controller_;
    ExitWatchdog& watchdog_;
    std::thread thread_;
};

}  // namespace rodarira
