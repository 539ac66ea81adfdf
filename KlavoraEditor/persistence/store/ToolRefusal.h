#pragma once

#include <stdexcept>
#include <string>

namespace klavora::editor {

// A refusal of an agent tool or of the edit preview store; callers show the message.
class ToolRefusal : public std::runtime_error {
public:
    explicit ToolRefusal(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace klavora::editor
