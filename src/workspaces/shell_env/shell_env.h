#pragma once
// The user's login-shell environment: captured once by running the login shell, kept in
// "shell-env.json" of the application data folder, and applied to every outside program the core
// starts (git, gh, scripts, terminals) with the program resolved against its PATH.

#include "platform/process/process.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::shell_env {

using EnvMap = std::map<std::string, std::string>;

struct WarmShellEnvResult {
    std::string path;
    std::uint64_t entries = 0;
    bool skipped = true;
};
// {"path", "entries", "skipped"}
void to_json(nlohmann::ordered_json& j, const WarmShellEnvResult& result);

inline constexpr std::size_t kMaxCaptureBytes = 262144;
inline constexpr std::chrono::seconds kCaptureLimit{8};

// <app data>/shell-env.json; throws what the application data folder throws.
std::filesystem::path cache_path();

// Runs the login shell as an interactive login shell printing its environment and writes what it
// printed to the cache. Failures after the cache path is known are logged and answered as skipped,
// leaving an earlier cache in place. `shell` overrides the choice of shell (tests).
WarmShellEnvResult capture_and_persist_shell_env(const std::optional<std::string>& shell = std::nullopt);
// The shell the capture runs: the user's login shell, else the first zsh found.
std::optional<std::string> capture_shell();
// NAME=value lines; lines without "=", with an empty name or a name holding white space are skipped.
EnvMap parse_env_output(std::string_view text);

// The cached map, read afresh each call; none when missing, unreadable or empty.
std::optional<EnvMap> cached_env();
// As `cached_env`, but the first caller in the process without a cache runs one capture first.
std::optional<EnvMap> cached_env_warm();

// A child-process description for `program`, resolved against the captured PATH with the
// captured variables set over our own environment.
platform::process::SpawnOptions command(const std::string& program);
platform::process::SpawnOptions command_no_warm(const std::string& program);
// A name with "/" unchanged; else the first readable <entry>/<program> of the captured PATH, then
// of the fallback path; else the name unchanged.
std::string resolve_program(const std::string& program, const std::optional<EnvMap>& captured);
std::string fallback_bin_path();

// Runs with empty standard input, collects both outputs, and kills the whole process group when
// `limit` passes (std::system_error with ETIMEDOUT; callers report "command timed out"). A
// non-zero exit is a result.
platform::process::Output run_with_timeout(platform::process::SpawnOptions options, std::chrono::milliseconds limit);

// The environment for scripts and terminals: the captured map without the zsh redirection
// variables, with PATH = captured (or our own) PATH followed by the fallback entries not in it.
EnvMap setup_script_env_inner(bool warm);
inline EnvMap setup_script_env() { return setup_script_env_inner(true); }

}  // namespace klavora::shell_env
