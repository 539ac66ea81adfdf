#pragma once
// The pseudo-terminal sessions of the workspaces.

#include "src/base/error/error.h"

#include <cstddef>

namespace klavora::pty {

// Not built yet: every call refuses rather than answer as if there were no sessions.
class PtyManager {
public:
    std::size_t session_count() const { throw AppError::other("Workspace terminals are not built yet"); }
};

}  // namespace klavora::pty
