#include "KlavoraEditor/engine/mediaservices/MediaDecodeTimers.h"

#include <pthread.h>

namespace klavora::editor {

void MediaDecodeTimers::Timer::cancel() { owner_.cancel(id_); }

MediaDecodeTimers& MediaDecodeTimers::shared() {
    static MediaDecodeTimers timers;
    return timers;
}

MediaDecodeTimers::MediaDecodeTimers() : thread_([this] { run(); }) {}

MediaDecodeTimers::~MediaDecodeTimers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::shared_ptr<MediaDecodeTimers::Timer> MediaDecodeTimers::schedule(Clock::time_point first,
                                                                      std::optional<Clock::duration> interval,
                                                                      std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    entries_.emplace(id, Entry{first, interval, std::make_shared<std::function<void()>>(std::move(handler))});
    wake_.notify_all();
    return std::shared_ptr<Timer>(new Timer(*this, id));
}

void MediaDecodeTimers::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void MediaDecodeTimers::run() {
    pthread_setname_np(pthread_self(), "klavora-watchdog");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (next == entries_.end() || it->second.due < next->second.due) next = it;
        if (next == entries_.end()) {
            wake_.wait(lock);
            continue;
        }
        if (Clock::now() < next->second.due) {
            wake_.wait_until(lock, next->second.due);
            continue;
        }
        auto handler = next->second.handler;
        if (next->second.interval) {
            next->second.due += *next->second.interval;
        } else {
            entries_.erase(next);
        }
        lock.unlock();
        (*handler)();
        lock.lock();
    }
}

}  // namespace klavora::editor
