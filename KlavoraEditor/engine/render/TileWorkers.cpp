#include "KlavoraEditor/engine/render/TileWorkers.h"

#include <algorithm>

#include <pthread.h>

namespace klavora::editor::render {

TileWorkers::TileWorkers(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 1; i < threads; ++i) {
        workers_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "klavora-render");
            workerLoop();
        });
    }
}

TileWorkers::~TileWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void TileWorkers::runBands() {
    while (true) {
        const int start = begin_ + next_.fetch_add(1) * bandRows_;
        if (start >= end_) return;
        (*job_)(start, std::min(end_, start + bandRows_));
    }
}

void TileWorkers::workerLoop() {
    std::uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            ++active_;
        }
        runBands();
        {
            std::lock_guard lock(mutex_);
            --active_;
        }
        done_.notify_all();
    }
}

void TileWorkers::forRows(int begin, int end, const std::function<void(int, int)>& band) {
    if (end <= begin) return;
    const int rows = end - begin;
    if (workers_.empty() || rows < 8) {
        band(begin, end);
        return;
    }
    std::lock_guard call(callMutex_);
    {
        std::unique_lock lock(mutex_);
        // A worker that woke late for the previous call may still be leaving its empty band loop.
        done_.wait(lock, [&] { return active_ == 0; });
        job_ = &band;
        begin_ = begin;
        end_ = end;
        // Several bands per thread keep the load even when some rows cost more than others.
        bandRows_ = std::max(4, rows / static_cast<int>(threadCount() * 4));
        next_ = 0;
        ++generation_;
    }
    wake_.notify_all();
    runBands();
    std::unique_lock lock(mutex_);
    // Workers that woke late find no band left and leave at once; wait until none is inside a band.
    done_.wait(lock, [&] { return active_ == 0; });
    job_ = nullptr;
}

}  // namespace klavora::editor::render
