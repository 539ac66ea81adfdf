#pragma once

#include <stdexcept>

namespace klavora::editor {

// An interrupted save could not be completed; the package is left as found.
class PendingCommitError : public std::runtime_error {
public:
    PendingCommitError();
};

}  // namespace klavora::editor
