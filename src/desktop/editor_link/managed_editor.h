#pragma once
// The link to the managed video editor process. Its start gate admits one starter at a time.

#include "src/base/error/error.h"

#include <mutex>

namespace klavora::editor {

// Not built yet: every call refuses rather than answer as if the editor were simply not running.
class ManagedEditor {
public:
    bool linked() const { throw AppError::other("The link to the video editor is not built yet"); }
    // The start gate: one permit.
    std::mutex& start_gate() { throw AppError::other("The link to the video editor is not built yet"); }
};

}  // namespace klavora::editor
