#pragma once
// The process-wide single permit that audio analyses take, so that only one of them reads audio at
// a time across all open projects. Waiting is first come, first served and can be cancelled.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace klavora::editor {

class ConcurrencyGate {
public:
    explicit ConcurrencyGate(int permits) : permits_(permits) {}

    // Holds a permit until destroyed.
    class Permit {
    public:
        explicit Permit(ConcurrencyGate& gate) : gate_(gate) {}
        ~Permit() { gate_.release(); }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

    private:
        ConcurrencyGate& gate_;
    };

    // Blocks until a permit is free; throws OperationCancelled (holding nothing) when `cancelled`
    // becomes true while waiting.
    std::unique_ptr<Permit> acquire(const std::atomic<bool>& cancelled);

    static ConcurrencyGate& audioAnalysis();

private:
    void release();

    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_;
    std::deque<uint64_t> waiters_;
    uint64_t nextWaiter_ = 0;
};

} // namespace klavora::editor
