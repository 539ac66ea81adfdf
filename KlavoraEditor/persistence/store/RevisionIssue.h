#pragma once

#include <stdexcept>
#include <string>

namespace klavora::editor {

// A refusal of the revision area; the message is the full sentence shown to the user.
class RevisionIssue : public std::runtime_error {
public:
    explicit RevisionIssue(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace klavora::editor
