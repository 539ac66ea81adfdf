#pragma once
// The one place that decides the refusal kind of a failed agent call, whether it failed with a
// tool refusal, a second-interface failure with a machine code, or any other error.

#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// The error of a second-interface request: a snake-case machine code, a message for the agent, the
// recipe action it concerns and, optionally, a refusal kind.
class AgentRecipeFailure : public std::runtime_error {
public:
    AgentRecipeFailure(std::string code, const std::string& message, std::optional<std::int64_t> actionIndex = std::nullopt,
                       std::optional<RefusalKind> kind = std::nullopt)
        : std::runtime_error(message), code_(std::move(code)), actionIndex_(actionIndex), kind_(kind) {}
    const std::string& code() const { return code_; }
    std::string message() const { return what(); }
    std::optional<std::int64_t> actionIndex() const { return actionIndex_; }
    std::optional<RefusalKind> kind() const { return kind_; }

private:
    std::string code_;
    std::optional<std::int64_t> actionIndex_;
    std::optional<RefusalKind> kind_;
};

// "stale_context" -> staleContext, "context_expired" -> expiredContext, "operation_pending" -> busy,
// "no_project" -> noProject, "save_failed" -> saveFailed, "unsupported_action"/"unsupported_tool" ->
// unsupported; exact comparison, none for every other code.
std::optional<RefusalKind> refusalKindOfCode(const std::string& code);
// A tool refusal's own kind; a second-interface failure's kind, else its code's; a JSON decoding
// error: invalidValue; anything else: none.
std::optional<RefusalKind> refusalKindOfError(std::exception_ptr error);
// The error's message: a refusal's message, or the error's own description.
std::string messageOfError(std::exception_ptr error);

}  // namespace klavora::editor
