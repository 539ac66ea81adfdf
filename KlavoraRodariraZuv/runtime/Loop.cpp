#include "KlavoraRodariraZuv/runtime/Loop.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace rodarira::runtime {

Loop::Loop(Clock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("could not create the main loop's wake descriptor");
}

Loop::~Loop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void Loop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(fn));
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

void Loop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

bool Loop::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

std::uint64_t Loop::addTimer(std::int64_t dueNs, std::function<void()> fn) {
    auto id = nextTimer_++;
    timers_.emplace(std::make_pair(dueNs, id), std::move(fn));
    timerDue_[id] = dueNs;
    return id;
}

void Loop::cancelTimer(std::uint64_t id) {
    auto it = timerDue_.find(id);
    if (it == timerDue_.end()) return;
    timers_.erase(std::make_pair(it->second, id));
    timerDue_.erase(it);
}

void Loop::clearWake() {
    std::uint64_t value = 0;
    (void)!::read(wakeFd_, &value, sizeof value);
}

std::int64_t Loop::runReady() {
    clearWake();
    for (;;) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(posted_);
        }
        bool ranTimer = false;
        for (auto& fn : batch) fn();
        auto now = clock_.monotonicNs();
        while (!timers_.empty() && timers_.begin()->first.first <= now) {
            auto node = timers_.extract(timers_.begin());
            timerDue_.erase(node.key().second);
            node.mapped()();
            ranTimer = true;
        }
        std::lock_guard lock(mutex_);
        if (posted_.empty() && !ranTimer) break;
    }
    if (timers_.empty()) return -1;
    auto wait = timers_.begin()->first.first - clock_.monotonicNs();
    return wait < 0 ? 0 : wait;
}

void Loop::run() {
    adoptCurrentThread();
    for (;;) {
        auto wait = runReady();
        if (stopped()) return;
        {
            std::lock_guard lock(mutex_);
            if (!posted_.empty()) continue;
        }
        pollfd fd{wakeFd_, POLLIN, 0};
        int timeoutMs = wait < 0 ? -1 : static_cast<int>((wait + 999'999) / 1'000'000);
        int rc = ::poll(&fd, 1, timeoutMs);
        if (rc < 0 && errno != EINTR) return;
    }
}

void Loop::drain(std::int64_t untilNs) {
    for (;;) {
        runReady();
        {
            std::lock_guard lock(mutex_);
            if (!posted_.empty()) continue;
        }
        if (!clock_.isVirtual() || timers_.empty()) return;
        auto due = timers_.begin()->first.first;
        if (due > untilNs) return;
        clock_.advanceTo(due);
    }
}

bool Loop::onMainThread() const { return std::this_thread::get_id() == mainThread_; }

void Loop::adoptCurrentThread() { mainThread_ = std::this_thread::get_id(); }

}  // namespace rodarira::runtime
