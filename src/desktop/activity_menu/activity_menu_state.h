#pragma once
// State of the menu-bar activity item: whether it is available, and the entries the user
// interface sent.

#include "src/base/error/error.h"

#include <atomic>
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

// Not built yet: the item is never available, and reading its entries refuses rather than answer
// an empty list as if the user interface had sent none.
class ActivityMenuState {
public:
    std::atomic<bool> available{false};

    std::vector<ActivityEntry> entries() const { throw AppError::other("The activity menu is not built yet"); }
};

}  // namespace klavora::activity_menu
