#pragma once
// Jobs the start-up hook sends to the blocking pool once per launch.

#include <optional>
#include <string>

namespace klavora::db {
class PoolBundle;
}

namespace klavora::dispatch::startup_jobs {

// Whether the login shell's environment is captured for the agent: on when the setting
// `warm_shell_env_enabled` is absent, else exactly when its trimmed value is "true".
bool warm_shell_env_enabled(const std::optional<std::string>& stored);
// Reads the setting through a write connection of the installed pools (or of `bundle`).
// Throws klavora::AppError when the connection or the read fails.
bool warm_shell_env_switch();
bool warm_shell_env_switch(const db::PoolBundle& bundle);

}  // namespace klavora::dispatch::startup_jobs
