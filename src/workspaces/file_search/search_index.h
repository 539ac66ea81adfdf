#pragma once
// The cached file index used by fuzzy file search.

#include <mutex>

namespace klavora::file_search {

class SearchIndex {
public:
    bool cached() const {
        std::lock_guard lock(mutex_);
        return false;
    }

private:
    mutable std::mutex mutex_;
};

}  // namespace klavora::file_search
