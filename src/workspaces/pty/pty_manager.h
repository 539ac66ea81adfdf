#pragma once
// The pseudo-terminal sessions of the workspaces.

#include <cstddef>
#include <mutex>

namespace klavora::pty {

class PtyManager {
public:
    std::size_t session_count() const {
        std::lock_guard lock(mutex_);
        return 0;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace klavora::pty
