#pragma once
// Runs a command inside a private D-Bus session with an unlocked Secret Service (gnome-keyring),
// so tests reach a real keyring without touching the user's. Header-only.

#include "platform/process/process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// True when dbus-run-session, gnome-keyring-daemon and secret-tool are installed.
inline bool secret_session_available() {
    for (const char* tool : {"/usr/bin/dbus-run-session", "/usr/bin/gnome-keyring-daemon", "/usr/bin/secret-tool"})
        if (!std::filesystem::exists(tool)) return false;
    return true;
}

// `script` runs under sh with the keyring started and unlocked; HOME and the XDG folders point into
// `folder`, and `env` is added. Returns the script's output.
inline platform::process::Output run_in_secret_session(const std::filesystem::path& folder, const std::string& script,
                                                       const std::map<std::string, std::string>& env = {}) {
    std::filesystem::create_directories(folder / "run");
    std::filesystem::permissions(folder / "run", std::filesystem::perms::owner_all);
    auto body = folder / "session.sh";
    std::ofstream(body) << "set -e\n"
                           "eval \"$(printf pw | gnome-keyring-daemon --daemonize --unlock --components=secrets)\"\n"
                        << script << "\n";
    platform::process::SpawnOptions options;
    options.argv = {"/usr/bin/dbus-run-session", "--", "/bin/sh", body.string()};
    options.env_set = env;
    options.env_set["HOME"] = folder.string();
    options.env_set["XDG_DATA_HOME"] = (folder / "data").string();
    options.env_set["XDG_CONFIG_HOME"] = (folder / "config").string();
    options.env_set["XDG_RUNTIME_DIR"] = (folder / "run").string();
    options.env_unset = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"};
    options.stdout_mode = options.stderr_mode = platform::process::Stdio::Pipe;
    return platform::process::run(options, std::chrono::seconds(60));
}

}  // namespace testsupport
