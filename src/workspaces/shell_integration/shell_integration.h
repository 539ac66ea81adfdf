#pragma once
// Shell integration: the zsh start-up files that make a terminal's shell mark its prompt and each
// command with OSC strings, the environment that points zsh at them, and the parsers that turn
// the marks back into facts about the shell.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace klavora::shell_integration {

namespace stdfs = std::filesystem;

// The five start-up files, in staging order.
inline constexpr std::string_view kZshFiles[] = {"klavora-integration.zsh", ".zprofile", ".zshrc", ".zlogin",
                                                 ".zshenv"};

// The variables a zsh child must never inherit from us.
inline constexpr std::string_view kPrivateVars[] = {"KLAVORA_ZSH_USER_ZDOTDIR", "KLAVORA_USER_ZDOTDIR",
                                                    "KLAVORA_ORIGINAL_ZDOTDIR", "KLAVORA_INTEGRATION_ZDOTDIR"};

struct EnvChange {
    std::string key;
    std::optional<std::string> value;  // none: remove the variable
    bool operator==(const EnvChange&) const = default;
};

struct CommandInfo {
    std::optional<std::string> id;       // at most 64 bytes
    std::optional<std::string> program;  // at most 256 bytes
    std::optional<std::string> label;    // at most 2048 bytes
    bool operator==(const CommandInfo&) const = default;
};

struct PromptStart {
    bool operator==(const PromptStart&) const = default;
};
struct PromptEnd {
    bool operator==(const PromptEnd&) const = default;
};
struct CommandStart {
    bool operator==(const CommandStart&) const = default;
};
struct CommandDone {
    std::optional<std::int32_t> exit_code;
    bool operator==(const CommandDone&) const = default;
};
using ShellMarker = std::variant<PromptStart, PromptEnd, CommandStart, CommandDone, CommandInfo>;

// <app data>/terminal-shell-integration-v2/zsh. Throws what the application data folder throws.
stdfs::path zsh_dir();
bool is_complete(const stdfs::path& folder);
// The staged folder when complete, else the source tree's folder when complete, else none.
std::optional<stdfs::path> active_dir();
// Copies the five files from `<resources>/zsh` into `zsh_dir()`, each by an atomic rename, and
// skips files that are already current. Throws AppError at the first file that cannot be staged.
void stage_from_resources(const stdfs::path& resources);
void stage_into(const stdfs::path& source_dir, const stdfs::path& destination);

bool is_integration_zdotdir(const stdfs::path& path);
// The changes, in order, that start a zsh with the integration folder and keep the user's own
// ZDOTDIR reachable for the staged files.
std::vector<EnvChange> zsh_env_changes(const stdfs::path& integration_dir, const std::optional<stdfs::path>& user_zdotdir);
// The changes for a zsh without integration: the private variables removed, and a ZDOTDIR that
// points at an integration folder removed too.
std::vector<EnvChange> no_integration_env_changes(const std::optional<std::string>& own_zdotdir);

std::optional<ShellMarker> parse_osc(const std::vector<std::string_view>& params);
CommandInfo parse_command_fields(const std::vector<std::string_view>& fields);
std::optional<std::string> decode_text(std::string_view bytes, std::size_t limit);
std::optional<std::int32_t> parse_exit_code(std::string_view bytes);

}  // namespace klavora::shell_integration
