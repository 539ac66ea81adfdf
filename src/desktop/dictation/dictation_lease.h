#pragma once
// Which window owns the microphone for dictation, if any.

#include <mutex>

namespace klavora::dictation {

class DictationLease {
public:
    bool owned() const {
        std::lock_guard lock(mutex_);
        return false;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace klavora::dictation
