#include "KlavoraEditor/engine/export/MediaDecodeGuard.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <algorithm>
#include <cstdio>

namespace klavora::editor {

MediaDecodeGuard::MediaDecodeGuard(double stallTimeoutSeconds, double cancelGraceSeconds)
    : stallTimeout_(stallTimeoutSeconds), cancelGrace_(cancelGraceSeconds) {}

MediaDecodeGuard::~MediaDecodeGuard() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
        armed_ = false;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

bool MediaDecodeGuard::start(std::function<void()> cancelReading) {
    std::lock_guard lock(lock_);
    if (cancelled_) return false;
    cancelReading_ = std::move(cancelReading);
    lastProgress_ = std::chrono::steady_clock::now();
    armed_ = true;
    if (!watchdog_.joinable()) watchdog_ = std::thread([this] { watch(); });
    return true;
}

void MediaDecodeGuard::stop() {
    std::function<void()> teardown;
    {
        std::lock_guard lock(lock_);
        armed_ = false;
        escalateAt_.reset();
        if (cancelled_) teardown = cancelReading_;
        cancelReading_ = nullptr;
    }
    wake_.notify_all();
    if (teardown) teardown();
}

void MediaDecodeGuard::heartbeat() {
    std::lock_guard lock(lock_);
    lastProgress_ = std::chrono::steady_clock::now();
}

void MediaDecodeGuard::startEscalation() {
    {
        std::lock_guard lock(lock_);
        cancelled_ = true;
        if (!armed_ || escalateAt_) return;
        escalateAt_ = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(cancelGrace_);
    }
    wake_.notify_all();
}

bool MediaDecodeGuard::cancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool MediaDecodeGuard::stalled() const {
    std::lock_guard lock(lock_);
    return stalled_;
}

void MediaDecodeGuard::watch() {
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::max(stallTimeout_ * 0.5, std::chrono::duration<double>(1.0)));
    std::unique_lock lock(lock_);
    while (!stopping_) {
        auto until = std::chrono::steady_clock::now() + interval;
        if (escalateAt_) until = std::min(until, *escalateAt_);
        wake_.wait_until(lock, until);
        if (stopping_) return;
        if (!armed_) continue;
        const auto now = std::chrono::steady_clock::now();
        std::function<void()> teardown;
        if (escalateAt_ && now >= *escalateAt_) {
            escalateAt_.reset();
            teardown = cancelReading_;
        } else if (now - lastProgress_ > stallTimeout_) {
            if (!cancelled_) stalled_ = true;
            cancelled_ = true;
            armed_ = false;
            teardown = cancelReading_;
            char line[96];
            std::snprintf(line, sizeof line, "media decode stalled for >%.1fs; forcing wedged reader teardown",
                          stallTimeout_.count());
            EditorLog::write(EditorLog::Level::error, "delivery", line);
        }
        if (teardown) {
            lock.unlock();
            teardown();
            lock.lock();
        }
    }
}

}  // namespace klavora::editor
