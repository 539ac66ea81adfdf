#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"

#include <pthread.h>

#include <chrono>

namespace klavora::editor {

namespace {

// How long a worker waits for more work before it ends.
constexpr auto kIdleLinger = std::chrono::seconds(10);

}  // namespace

MediaWorkQueue::MediaWorkQueue(std::string threadName, std::size_t maximumThreads)
    : threadName_(std::move(threadName)), maximumThreads_(maximumThreads < 1 ? 1 : maximumThreads) {}

MediaWorkQueue::~MediaWorkQueue() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    workerEnded_.wait(lock, [this] { return running_.empty(); });
    std::vector<std::thread> ended = std::move(finished_);
    lock.unlock();
    for (auto& thread : ended) thread.join();
}

void MediaWorkQueue::submit(std::function<void()> work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        ended.swap(finished_);
        if (idle_ >= pending_.size() || running_.size() >= maximumThreads_) {
            wake_.notify_one();
        } else {
            // The worker's first step takes the lock, so it is registered before it runs.
            std::thread worker([this] { runWorker(); });
            const auto id = worker.get_id();
            running_.emplace(id, std::move(worker));
        }
    }
    for (auto& thread : ended) thread.join();
}

void MediaWorkQueue::runWorker() {
    pthread_setname_np(pthread_self(), threadName_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    while (true) {
        if (pending_.empty()) {
            if (stopping_) break;
            ++idle_;
            const bool woke = wake_.wait_for(lock, kIdleLinger, [this] { return !pending_.empty() || stopping_; });
            --idle_;
            if (!woke) break;
            continue;
        }
        auto work = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
    // The thread object moves to the ended list; whoever takes the list next joins it.
    auto self = running_.find(std::this_thread::get_id());
    finished_.push_back(std::move(self->second));
    running_.erase(self);
    workerEnded_.notify_all();
}

namespace MediaDecode {

MediaWorkQueue& decodeQueue() {
    static MediaWorkQueue queue("klavora-decode", 64);
    return queue;
}

MediaWorkQueue& analysisQueue() {
    static MediaWorkQueue queue("klavora-analysis", 64);
    return queue;
}

}  // namespace MediaDecode

}  // namespace klavora::editor
