#pragma once
// The link to the managed video editor process. Its start gate admits one starter at a time.

#include <mutex>

namespace klavora::editor_link {

class ManagedEditor {
public:
    bool linked() const {
        std::lock_guard lock(mutex_);
        return linked_;
    }
    // The start gate: one permit.
    std::mutex& start_gate() { return start_gate_; }

private:
    mutable std::mutex mutex_;
    std::mutex start_gate_;
    bool linked_ = false;
};

}  // namespace klavora::editor_link
