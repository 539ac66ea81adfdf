#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <algorithm>
#include <chrono>

namespace klavora::editor {

namespace {

using Clock = MediaDecodeTimers::Clock;

Clock::duration seconds(double value) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

std::shared_ptr<MediaDecodeGuard> MediaDecodeGuard::make(double stallTimeout, double cancelGrace) {
    return std::shared_ptr<MediaDecodeGuard>(new MediaDecodeGuard(stallTimeout, cancelGrace));
}

MediaDecodeGuard::MediaDecodeGuard(double stallTimeout, double cancelGrace)
    : lastProgress_(Clock::now()), stallTimeout_(stallTimeout), cancelGrace_(cancelGrace) {}

MediaDecodeGuard::~MediaDecodeGuard() {
    if (watchdog_) watchdog_->cancel();
    if (escalation_) escalation_->cancel();
}

double MediaDecodeGuard::watchdogInterval(double stallTimeout) { return std::max(stallTimeout * 0.5, 1.0); }

bool MediaDecodeGuard::start(std::function<void()> cancelReading) {
    std::shared_ptr<MediaDecodeTimers::Timer> timer;
    {
        std::lock_guard lock(lock_);
        if (cancelled_) return false;
        reader_ = std::make_shared<std::function<void()>>(std::move(cancelReading));
        lastProgress_ = Clock::now();
        const auto interval = seconds(watchdogInterval(stallTimeout_));
        std::weak_ptr<MediaDecodeGuard> weak = weak_from_this();
        watchdog_ = MediaDecodeTimers::shared().schedule(Clock::now() + interval, interval, [weak] {
            if (auto guard = weak.lock()) guard->checkProgress();
        });
    }
    return true;
}

void MediaDecodeGuard::noteProgress() {
    std::lock_guard lock(lock_);
    lastProgress_ = Clock::now();
}

bool MediaDecodeGuard::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool MediaDecodeGuard::wasStalled() const {
    std::lock_guard lock(lock_);
    return stalled_;
}

void MediaDecodeGuard::cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    if (!reader_ || escalation_) return;
    std::weak_ptr<MediaDecodeGuard> weak = weak_from_this();
    escalation_ = MediaDecodeTimers::shared().schedule(Clock::now() + seconds(cancelGrace_), std::nullopt, [weak] {
        if (auto guard = weak.lock()) guard->forceTeardown("did not settle after cancellation");
    });
}

void MediaDecodeGuard::stop() {
    std::shared_ptr<MediaDecodeTimers::Timer> watchdog;
    std::shared_ptr<MediaDecodeTimers::Timer> escalation;
    std::shared_ptr<std::function<void()>> reader;
    bool cancelled = false;
    {
        std::lock_guard lock(lock_);
        watchdog = std::move(watchdog_);
        escalation = std::move(escalation_);
        reader = std::move(reader_);
        watchdog_.reset();
        escalation_.reset();
        reader_.reset();
        cancelled = cancelled_;
    }
    if (watchdog) watchdog->cancel();
    if (escalation) escalation->cancel();
    if (cancelled && reader && *reader) (*reader)();
}

void MediaDecodeGuard::checkProgress() {
    {
        std::lock_guard lock(lock_);
        if (Clock::now() - lastProgress_ <= seconds(stallTimeout_)) return;
        if (!cancelled_) stalled_ = true;
        cancelled_ = true;
    }
    forceTeardown("stalled for >" + doubleDescription(stallTimeout_) + "s");
}

void MediaDecodeGuard::forceTeardown(const std::string& reason) {
    std::shared_ptr<MediaDecodeTimers::Timer> watchdog;
    std::shared_ptr<MediaDecodeTimers::Timer> escalation;
    std::shared_ptr<std::function<void()>> reader;
    {
        std::lock_guard lock(lock_);
        watchdog = std::move(watchdog_);
        escalation = std::move(escalation_);
        watchdog_.reset();
        escalation_.reset();
        reader = reader_;  // stays registered: a later cancel may arm a fresh escalation
    }
    if (watchdog) watchdog->cancel();
    if (escalation) escalation->cancel();
    if (!reader) return;
    EditorLog::write(EditorLog::Level::error, "stage", "media decode " + reason + "; forcing wedged reader teardown");
    if (*reader) (*reader)();
}

}  // namespace klavora::editor
