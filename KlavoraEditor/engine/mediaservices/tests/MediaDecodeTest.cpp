#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecodeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace klavora::editor {
namespace {

// Lines of the editor log, and waiting for one to arrive.
class LogCapture {
public:
    LogCapture() {
        previous_ = EditorLog::setSink([this](EditorLog::Level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(category) + ": " + std::string(message));
            changed_.notify_all();
        });
    }
    ~LogCapture() { EditorLog::setSink(previous_); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool waitForLines(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    }

private:
    EditorLog::Sink previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// Counts teardowns of a reading and lets a test wait for one.
struct Reading {
    std::mutex mutex;
    std::condition_variable torn;
    int teardowns = 0;
    std::function<void()> cancelReading() {
        return [this] {
            std::lock_guard lock(mutex);
            ++teardowns;
            torn.notify_all();
        };
    }
    bool waitForTeardown() {
        std::unique_lock lock(mutex);
        return torn.wait_for(lock, std::chrono::seconds(20), [&] { return teardowns > 0; });
    }
    int count() {
        std::lock_guard lock(mutex);
        return teardowns;
    }
};

TEST(MediaDecode, RunUncheckedHandsBackTheValueOrTheError) {
    EXPECT_EQ(runUnchecked(MediaDecode::decodeQueue(), [] { return 42; }), 42);
    EXPECT_THROW(runUnchecked(MediaDecode::analysisQueue(), []() -> int { throw std::invalid_argument("bad"); }),
                 std::invalid_argument);
    // The body runs off the calling thread, on a named worker.
    const auto caller = std::this_thread::get_id();
    EXPECT_NE(runUnchecked(MediaDecode::decodeQueue(), [] { return std::this_thread::get_id(); }), caller);
}

TEST(MediaDecode, ConcurrentFirstUsesShareOneQueueAndItemsRunSideBySide) {
    std::vector<MediaWorkQueue*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &MediaDecode::analysisQueue(); });
    for (auto& t : threads) t.join();
    for (auto* queue : seen) EXPECT_EQ(queue, seen.front());

    // Two items that wait for each other only finish when the queue runs them at the same time.
    std::mutex mutex;
    std::condition_variable both;
    int arrived = 0;
    auto meet = [&] {
        std::unique_lock lock(mutex);
        ++arrived;
        both.notify_all();
        return both.wait_for(lock, std::chrono::seconds(20), [&] { return arrived == 2; });
    };
    std::thread first([&] { EXPECT_TRUE(runUnchecked(MediaDecode::decodeQueue(), meet)); });
    EXPECT_TRUE(runUnchecked(MediaDecode::decodeQueue(), meet));
    first.join();
}

TEST(MediaDecode, RaisedFlagOnlyRises) {
    MediaDecode::RaisedFlag flag;
    EXPECT_FALSE(flag.isRaised());
    flag.raise();
    flag.raise();
    EXPECT_TRUE(flag.isRaised());
}

TEST(MediaDecodeGuard, WatchdogPeriodIsHalfTheTimeoutAndAtLeastASecond) {
    EXPECT_DOUBLE_EQ(MediaDecodeGuard::watchdogInterval(1), 1);
    EXPECT_DOUBLE_EQ(MediaDecodeGuard::watchdogInterval(30), 15);
    EXPECT_DOUBLE_EQ(MediaDecodeGuard::watchdogInterval(0.5), 1);
}

TEST(MediaDecodeGuard, CancelBeforeStartArmsNothing) {
    LogCapture log;
    Reading reading;
    auto guard = MediaDecodeGuard::make(30, 0);
    guard->cancel();
    EXPECT_TRUE(guard->isCancelled());
    EXPECT_FALSE(guard->start(reading.cancelReading()));
    guard->stop();
    EXPECT_EQ(reading.count(), 0);
    EXPECT_TRUE(log.lines().empty());
}

TEST(MediaDecodeGuard, StopTearsTheReadingDownOnlyWhenCancelled) {
    Reading calm;
    auto quiet = MediaDecodeGuard::make(30, 30);
    ASSERT_TRUE(quiet->start(calm.cancelReading()));
    quiet->noteProgress();
    quiet->stop();
    EXPECT_EQ(calm.count(), 0);

    Reading cancelled;
    auto stopped = MediaDecodeGuard::make(30, 30);
    ASSERT_TRUE(stopped->start(cancelled.cancelReading()));
    stopped->cancel();
    stopped->stop();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(stopped->wasStalled());
}

TEST(MediaDecodeGuard, AReadingStarvedOfBuffersIsStalledAndTornDown) {
    LogCapture log;
    Reading reading;
    auto guard = MediaDecodeGuard::make(0.5, 30);
    ASSERT_TRUE(guard->start(reading.cancelReading()));
    ASSERT_TRUE(reading.waitForTeardown());
    EXPECT_TRUE(guard->isCancelled());
    EXPECT_TRUE(guard->wasStalled());
    ASSERT_TRUE(log.waitForLines(1));
    EXPECT_EQ(log.lines().front(), "stage: media decode stalled for >0.5s; forcing wedged reader teardown");
    guard->stop();
}

TEST(MediaDecodeGuard, ACancelledReadingThatDoesNotSettleIsTornDownOnceAndIsNoStall) {
    LogCapture log;
    Reading reading;
    auto guard = MediaDecodeGuard::make(30, 0);
    ASSERT_TRUE(guard->start(reading.cancelReading()));
    guard->cancel();
    guard->cancel();  // one escalation only
    ASSERT_TRUE(reading.waitForTeardown());
    ASSERT_TRUE(log.waitForLines(1));
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"stage: media decode did not settle after cancellation; forcing wedged reader teardown"});
    EXPECT_FALSE(guard->wasStalled());
    guard->stop();
}

}  // namespace
}  // namespace klavora::editor
