#pragma once
// Where blocking media work runs: two process-wide concurrent work queues, one for reading media
// (decodes, stills, timecode, exports) and one for analysis passes (loudness windows, beats, speech,
// surveys), and the bridge through which a caller hands a body to a queue and waits for its value or
// error. The watchdog's timers run on a third queue (MediaDecodeTimers). Work items never run on the
// main thread; a caller that must stop early raises a RaisedFlag its body polls, or cancels a guard.

#include "KlavoraEditor/core/model/ClipDerivationError.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace klavora::editor {

// A concurrent queue: every submitted item starts at once on a named worker thread (an idle one, or a
// new one up to the limit; beyond it items wait their turn in order). Idle workers end after a while.
// The destructor waits for the items under way.
class MediaWorkQueue {
public:
    MediaWorkQueue(std::string threadName, std::size_t maximumThreads);
    ~MediaWorkQueue();
    MediaWorkQueue(const MediaWorkQueue&) = delete;
    MediaWorkQueue& operator=(const MediaWorkQueue&) = delete;

    void submit(std::function<void()> work);
    const std::string& threadName() const { return threadName_; }

private:
    void runWorker();

    std::string threadName_;
    std::size_t maximumThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable workerEnded_;
    std::deque<std::function<void()>> pending_;
    std::map<std::thread::id, std::thread> running_;
    std::vector<std::thread> finished_;  // ended workers, joined by the next submission or the destructor
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

namespace MediaDecode {

// Reading work: audio tool decodes, export mixing, reversed copies, stills, timecode, transcription.
MediaWorkQueue& decodeQueue();
// Analysis passes: subject analysis, mix loudness windows, beat and speech preparation, surveys.
MediaWorkQueue& analysisQueue();

// A cancellation flag for loops without a reader: goes from false to true once.
class RaisedFlag {
public:
    void raise() {
        std::lock_guard lock(access_);
        raised_ = true;
    }
    bool isRaised() const {
        std::lock_guard lock(access_);
        return raised_;
    }

private:
    mutable std::mutex access_;
    bool raised_ = false;
};

}  // namespace MediaDecode

// Runs `body` once on `queue` and waits for it; its value is returned and its error rethrown here.
// Cancellation is the body's business (a RaisedFlag or a MediaDecodeGuard).
template <class Body>
auto runUnchecked(MediaWorkQueue& queue, Body&& body) -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Body>(body));
    auto future = task->get_future();
    queue.submit([task] { (*task)(); });
    return future.get();
}

// Runs `body` on `queue` and waits for it, or for `abandon` to answer true (asked every 20 ms while
// the body runs): then it throws OperationCancelled and leaves the body to finish on its own, so a
// wedged decode cannot hold its caller. The body must own (share) everything it touches.
template <class Body>
auto runAbandonable(MediaWorkQueue& queue, const std::function<bool()>& abandon, Body&& body)
    -> std::invoke_result_t<Body&> {
    using Result = std::invoke_result_t<Body&>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Body>(body));
    auto future = task->get_future();
    queue.submit([task] { (*task)(); });
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (abandon()) throw OperationCancelled();
    return future.get();
}

}  // namespace klavora::editor
