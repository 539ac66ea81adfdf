#pragma once
// The main thread of delivery tests: work posted from any thread runs when the test pumps.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace klavora::editor::deliverytest {

class MainQueue {
public:
    std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        };
    }
    // Runs posted work until `done` holds; false after `limit` without it.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (!pumpOnce() && std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }
    // Runs one posted piece of work; false (after a short sleep) when there was none.
    bool pumpOnce() {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            if (!work_.empty()) {
                next = std::move(work_.front());
                work_.erase(work_.begin());
            }
        }
        if (next) {
            next();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> work_;
};

}  // namespace klavora::editor::deliverytest
