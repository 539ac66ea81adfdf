#pragma once
// State of the menu-bar activity item: whether it is available, and the entries the user
// interface sent.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace klavora::activity_menu {

struct ActivityEntry {
    std::string chat_id;
    std::string title;
    std::string workspace;
    std::string agent;
    std::string group;
    std::string detail;
};

class ActivityMenuState {
public:
    std::atomic<bool> available{false};

    std::vector<ActivityEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ActivityEntry> entries_;
};

}  // namespace klavora::activity_menu
