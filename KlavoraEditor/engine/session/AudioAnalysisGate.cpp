#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"

#include "KlavoraEditor/engine/session/ClipDerivationError.h"

#include <algorithm>
#include <chrono>

namespace klavora::editor {

std::unique_ptr<ConcurrencyGate::Permit> ConcurrencyGate::acquire(const std::atomic<bool>& cancelled) {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextWaiter_++;
    waiters_.push_back(ticket);
    for (;;) {
        if (cancelled) {
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), ticket));
            changed_.notify_all();
            throw OperationCancelled();
        }
        if (permits_ > 0 && waiters_.front() == ticket) {
            waiters_.pop_front();
            --permits_;
            changed_.notify_all();
            return std::make_unique<Permit>(*this);
        }
        // Cancellation is polled: the flag is set without the gate's lock.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void ConcurrencyGate::release() {
    std::lock_guard lock(mutex_);
    ++permits_;
    changed_.notify_all();
}

ConcurrencyGate& ConcurrencyGate::audioAnalysis() {
    static ConcurrencyGate gate(1);
    return gate;
}

} // namespace klavora::editor
