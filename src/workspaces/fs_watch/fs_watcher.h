#pragma once
// The watcher of the workspace folder the user interface is looking at.

#include "src/base/error/error.h"

namespace klavora::fs_watch {

// Not built yet: every call refuses rather than answer as if nothing were watched.
class FsWatcher {
public:
    bool watching() const { throw AppError::other("Watching workspace folders is not built yet"); }
};

}  // namespace klavora::fs_watch
