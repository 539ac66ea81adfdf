#pragma once
// The refusal of a media operation (session edits, audio and media services); `message()` is the
// sentence shown to the user.

#include <stdexcept>
#include <string>

namespace klavora::editor {

class ClipDerivationError : public std::runtime_error {
public:
    explicit ClipDerivationError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The error of an operation that was cancelled; it leaves no error for display.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("The operation was cancelled.") {}
};

} // namespace klavora::editor
