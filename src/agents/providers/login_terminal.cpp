#include "src/agents/providers/login_terminal.h"

#include "src/agents/providers/credentials.h"
#include "src/base/error/error.h"

#include <fmt/format.h>

namespace klavora::providers {

std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string login_command_line(const std::string& provider, const std::optional<std::string>& program,
                               const std::optional<std::string>& managed_prefix) {
    auto word = program ? shell_quote(*program) : provider;
    bool prefixed = managed_prefix && !trim(*managed_prefix).empty();
    auto with_prefix = [&](const std::string& command) {
        return prefixed ? fmt::format("PATH={}:$PATH {}", shell_quote(*managed_prefix), command) : command;
    };
    if (provider == "codex") return fmt::format("{} login", word);
    if (provider == "claude") return fmt::format("{} auth login", word);
    if (provider == "github") return with_prefix("gh auth login");
    if (provider == "github-refresh") return with_prefix("gh auth refresh -s repo");
    throw AppError::other(fmt::format("Unknown provider: {}", provider));
}

void open_login_terminal(const std::string& provider, const std::optional<std::string>& program,
                         const std::optional<std::string>& managed_prefix) {
    auto command = login_command_line(provider, program, managed_prefix);
    throw AppError::other(fmt::format(
        "Signing in from a terminal window is not built yet. Run this command in a terminal instead: {}", command));
}

}  // namespace klavora::providers
