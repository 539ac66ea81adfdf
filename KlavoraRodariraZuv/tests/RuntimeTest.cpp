#include "KlavoraRodariraZuv/runtime/Task.h"

#include <gtest/gtest.h>

namespace rodarira::runtime {
namespace {

Task<int> sleeper(std::vector<std::string>& log, double ms) {
    co_await sleepMs(ms);
    log.push_back("slept");
    co_return 7;
}

TEST(Runtime, SleepsPassOnTheVirtualClockAndCancellationEndsThem) {
    VirtualClock clock;
    Loop loop(clock);
    std::vector<std::string> log;
    auto parent = [&]() -> Task<> {
        try {
            int v = co_await sleeper(log, 5000);
            log.push_back("got " + std::to_string(v));
        } catch (const CancellationError&) {
            log.push_back("cancelled");
        }
    };
    auto first = spawn(loop, parent());
    loop.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"slept", "got 7"}));
    EXPECT_GE(clock.monotonicNs(), 5'000'000'000LL);
    EXPECT_TRUE(first.done());

    log.clear();
    auto second = spawn(loop, parent());
    loop.runReady();   // starts and suspends in the sleep
    second.cancel();
    loop.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"cancelled"}));
}

TEST(Runtime, UncancellablePausesRunToTheirEnd) {
    VirtualClock clock;
    Loop loop(clock);
    std::vector<std::string> log;
    auto body = [&]() -> Task<> {
        co_await pauseMs(28);
        log.push_back("released");
        co_await checkCancellation();
        log.push_back("not reached");
    };
    auto handle = spawn(loop, body());
    loop.runReady();
    handle.cancel();
    loop.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"released"}));
    EXPECT_EQ(clock.monotonicNs(), 28'000'000);
}

TEST(Runtime, JoinWaitsForTheEndOfATask) {
    VirtualClock clock;
    Loop loop(clock);
    std::vector<std::string> log;
    auto worker = spawn(loop, [&]() -> Task<> {
        co_await sleepMs(10);
        log.push_back("worker");
    }());
    auto waiter = spawn(loop, [&](TaskHandle h) -> Task<> {
        co_await h.join();
        log.push_back("joined");
    }(worker));
    loop.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"worker", "joined"}));
}

}  // namespace
}  // namespace rodarira::runtime
