#pragma once

#include <stdexcept>
#include <string>

namespace klavora::editor {

// A refusal of the shot notes; the message is shown to the user.
class ShotCatalogIssue : public std::runtime_error {
public:
    explicit ShotCatalogIssue(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

}  // namespace klavora::editor
