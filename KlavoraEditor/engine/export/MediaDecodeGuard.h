#pragma once
// A watchdog over one media read pass: the reader beats its heart after every sample; when no beat
// comes for longer than the stall time-out the guard marks the pass stalled and cancelled and tears
// the reading down. A cancellation from outside marks it cancelled at once and tears the reading
// down after a grace period, in case the reader is stuck. Safe to use from any thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace klavora::editor {

class MediaDecodeGuard {
public:
    MediaDecodeGuard(double stallTimeoutSeconds, double cancelGraceSeconds);
    ~MediaDecodeGuard();
    MediaDecodeGuard(const MediaDecodeGuard&) = delete;
    MediaDecodeGuard& operator=(const MediaDecodeGuard&) = delete;

    // Arms the watchdog over a reading that `cancelReading` tears down; false (and nothing armed)
    // when the guard was cancelled already.
    bool start(std::function<void()> cancelReading);
    // Disarms; when the guard was cancelled the reading is torn down now.
    void stop();
    void heartbeat();
    // A cancellation from outside: the pass stops at its next look, the reading is torn down after
    // the grace period.
    void startEscalation();
    bool cancelled() const;
    bool stalled() const;

private:
    void watch();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::chrono::duration<double> stallTimeout_;
    std::chrono::duration<double> cancelGrace_;
    std::chrono::steady_clock::time_point lastProgress_ = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> escalateAt_;
    std::function<void()> cancelReading_;
    bool cancelled_ = false;
    bool stalled_ = false;
    bool armed_ = false;
    bool stopping_ = false;
    std::thread watchdog_;
};

}  // namespace klavora::editor
