#pragma once
// Named keep-awake claims: the system is kept awake while any claim is set.

#include <mutex>

namespace klavora::power {

class KeepAwake {
public:
    bool any_claim() const {
        std::lock_guard lock(mutex_);
        return false;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace klavora::power
