#pragma once

#include <stdexcept>

namespace klavora::editor {

// A cancelled operation ended early; what it had done stays.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

}  // namespace klavora::editor
