#pragma once
// Signing in to Codex, Claude Code or the GitHub command-line tool happens in the provider's own
// sign-in command, run in a terminal the user can type into.

#include <optional>
#include <string>

namespace klavora::providers {

// One POSIX shell word.
std::string shell_quote(const std::string& text);
// The command line for "codex", "claude", "github" or "github-refresh". Throws AppError
// "Unknown provider: {}".
std::string login_command_line(const std::string& provider, const std::optional<std::string>& program,
                               const std::optional<std::string>& managed_prefix);
// Opens the sign-in command in a terminal window. The application's own terminal window is not built
// yet, so this refuses with a sentence that says so and names the command to run by hand.
void open_login_terminal(const std::string& provider, const std::optional<std::string>& program,
                         const std::optional<std::string>& managed_prefix);

}  // namespace klavora::providers
