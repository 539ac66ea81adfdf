#pragma once
// The handle of the running agent sidecar process, shared as managed state.

#include <mutex>

namespace klavora::sidecar {

class ManagedSidecar {
public:
    bool running() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    mutable std::mutex mutex_;
    bool running_ = false;
};

}  // namespace klavora::sidecar
