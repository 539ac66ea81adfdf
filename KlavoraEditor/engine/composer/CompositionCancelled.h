#pragma once
// A build whose caller gave up on it ends with this error, never with a partial result.

#include <stdexcept>

namespace klavora::editor {

class CompositionCancelled : public std::runtime_error {
public:
    CompositionCancelled() : std::runtime_error("The composition build was cancelled.") {}
};

}  // namespace klavora::editor
