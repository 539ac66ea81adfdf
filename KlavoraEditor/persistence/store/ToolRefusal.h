#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// A refusal of an agent tool or of the edit preview store; callers show the message. The kind
// classifies the refusal for the agent router's replies and usage records; absent when the
// thrower names none.
class ToolRefusal : public std::runtime_error {
public:
    enum class Kind {
        staleContext, expiredContext, sourceTooShort, overlap, unknownField, invalidValue, notFound, noProject,
        busy, saveFailed, unsupported, other
    };

    explicit ToolRefusal(const std::string& message, std::optional<Kind> kind = std::nullopt)
        : std::runtime_error(message), kind_(kind) {}
    std::string message() const { return what(); }
    std::optional<Kind> kind() const { return kind_; }

private:
    std::optional<Kind> kind_;
};

}  // namespace klavora::editor
