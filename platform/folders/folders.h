#pragma once
// Where the macOS folders the design names live on Linux (XDG base directories).
// Each function reads the environment on every call; nothing is cached.
// All return nullopt when HOME is unset or not absolute, even when XDG variables are set.
// An XDG variable counts only when it holds an absolute path; otherwise the default under HOME is used.

#include <optional>
#include <string>

namespace platform::folders {

std::optional<std::string> home();
// ~/Library/Application Support  ->  $XDG_DATA_HOME or ~/.local/share
std::optional<std::string> application_support();
// ~/Library/Caches               ->  $XDG_CACHE_HOME or ~/.cache
std::optional<std::string> caches();
// ~/Library/Preferences          ->  $XDG_CONFIG_HOME or ~/.config
std::optional<std::string> preferences();
// ~/Library/Logs                 ->  $XDG_STATE_HOME or ~/.local/state
std::optional<std::string> logs();
// ~/Movies                     ->  XDG_VIDEOS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Videos
std::optional<std::string> movies();
// ~/Applications                 ->  ~/.local/share/applications
std::optional<std::string> user_applications();
// Per-user runtime files (locks, sockets): $XDG_RUNTIME_DIR, else a 0700 folder
// "klavora-runtime" inside application_support(). Never a shared /tmp.
// $XDG_RUNTIME_DIR is used only when it is a folder owned by the user. The fallback is created when
// missing and kept at mode 0700; throws std::system_error when it cannot be made so.
std::optional<std::string> runtime_dir();

}  // namespace platform::folders
