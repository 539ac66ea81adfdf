#pragma once
// The compositor's worker threads: a row range is cut into bands that the workers and the calling
// thread take in turn, so every operation scales with the cores it is given. One call at a time per
// pool; the threads are named, owned and joined by the destructor.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace klavora::editor::render {

class TileWorkers {
public:
    // `threads` counts the calling thread; 0 means one per core.
    explicit TileWorkers(unsigned threads = 0);
    ~TileWorkers();
    TileWorkers(const TileWorkers&) = delete;
    TileWorkers& operator=(const TileWorkers&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(workers_.size()) + 1; }
    // Calls `band(y0, y1)` for bands covering [begin, end); returns when all are done.
    void forRows(int begin, int end, const std::function<void(int, int)>& band);

private:
    void workerLoop();
    void runBands();

    std::mutex callMutex_;  // one forRows at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> workers_;
    const std::function<void(int, int)>* job_ = nullptr;
    int begin_ = 0;
    int end_ = 0;
    int bandRows_ = 1;
    std::atomic<int> next_{0};
    int active_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
};

}  // namespace klavora::editor::render
