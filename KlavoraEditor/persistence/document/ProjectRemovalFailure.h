#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// A refusal while a project is closing or moving to the Trash; the message is shown as is.
class ProjectRemovalFailure : public std::runtime_error {
public:
    explicit ProjectRemovalFailure(const std::string& message,
                                   std::optional<std::filesystem::path> recoveryURL = std::nullopt)
        : std::runtime_error(message), recoveryURL_(std::move(recoveryURL)) {}
    std::string message() const { return what(); }
    const std::optional<std::filesystem::path>& recoveryURL() const { return recoveryURL_; }

private:
    std::optional<std::filesystem::path> recoveryURL_;
};

}  // namespace klavora::editor
