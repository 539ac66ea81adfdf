#pragma once
// The watchdog over one media read loop. The loop notes progress after every buffer it obtains; when
// no progress comes for longer than the stall time-out the guard marks the decode stalled and
// cancelled and tears the reading down. A cancellation from outside (the caller's cancel hook) marks
// it cancelled at once and, when the reading has not stopped within the grace period, tears it down
// too. Timers run on the shared watchdog queue and hold the guard weakly; lines go to the editor log
// ("stage"). Safe from any thread.
//
// The read-loop contract: create the guard; start the reader, then `start` the guard with what tears
// the reading down (false: the caller cancels the reading itself and ends as cancelled); loop while
// not `isCancelled`, calling `noteProgress` after every buffer; `stop` on every path afterwards; then
// judge: a failed reader is the caller's failure, a cancelled guard or reader a cancellation (or a
// stall, for callers that report stalls through `wasStalled`).

#include "KlavoraEditor/engine/mediaservices/MediaDecodeTimers.h"

#include <functional>
#include <memory>
#include <mutex>

namespace klavora::editor {

class MediaDecodeGuard : public std::enable_shared_from_this<MediaDecodeGuard> {
public:
    // Seconds; the stall time-out is finite and not negative.
    static std::shared_ptr<MediaDecodeGuard> make(double stallTimeout, double cancelGrace);
    ~MediaDecodeGuard();
    MediaDecodeGuard(const MediaDecodeGuard&) = delete;
    MediaDecodeGuard& operator=(const MediaDecodeGuard&) = delete;

    // Arms the stall watchdog over a reading that `cancelReading` tears down; false, arming nothing,
    // when the guard was cancelled already.
    bool start(std::function<void()> cancelReading);
    void noteProgress();
    bool isCancelled() const;
    bool wasStalled() const;
    // From cancellation hooks on any thread: the loop stops at its next look; a reading that is
    // registered and has not stopped within the grace period is torn down.
    void cancel();
    // Disarms both timers and releases the reading, tearing it down when the guard was cancelled.
    void stop();

    // The watchdog's period for a stall time-out: half of it, at least one second.
    static double watchdogInterval(double stallTimeout);
    double stallTimeout() const { return stallTimeout_; }
    double cancelGrace() const { return cancelGrace_; }

private:
    MediaDecodeGuard(double stallTimeout, double cancelGrace);
    void checkProgress();
    void forceTeardown(const std::string& reason);

    mutable std::mutex lock_;
    bool cancelled_ = false;
    bool stalled_ = false;
    std::shared_ptr<std::function<void()>> reader_;
    MediaDecodeTimers::Clock::time_point lastProgress_;
    std::shared_ptr<MediaDecodeTimers::Timer> watchdog_;
    std::shared_ptr<MediaDecodeTimers::Timer> escalation_;
    const double stallTimeout_;
    const double cancelGrace_;
};

}  // namespace klavora::editor
