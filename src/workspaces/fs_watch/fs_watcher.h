#pragma once
// The watcher of the workspace folder the user interface is looking at.

#include <mutex>

namespace klavora::fs_watch {

class FsWatcher {
public:
    bool watching() const {
        std::lock_guard lock(mutex_);
        return false;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace klavora::fs_watch
