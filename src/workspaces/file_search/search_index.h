#pragma once
// The cached file index used by fuzzy file search.

#include "src/base/error/error.h"

namespace klavora::file_search {

// Not built yet: every call refuses rather than answer as if the index were empty.
class SearchIndex {
public:
    bool cached() const { throw AppError::other("File search is not built yet"); }
};

}  // namespace klavora::file_search
