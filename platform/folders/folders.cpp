#include "platform/folders/folders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::folders {

namespace {

std::optional<std::string> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    // A relative value would resolve against whatever the working folder happens to be.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> xdg_or_home(const char* variable, std::string_view fallback) {
    auto base = home();
    if (!base) return std::nullopt;
    if (auto xdg = absolute_env(variable)) return xdg;
    return *base + "/" + std::string(fallback);
}

bool is_own_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

[[noreturn]] void fail(int err, const std::string& what, const std::string& path) {
    throw std::system_error(err, std::generic_category(), "runtime_dir: " + what + " '" + path + "'");
}

void make_directories(const std::string& path, mode_t mode) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), slash == std::string::npos ? mode : 0755) != 0 && errno != EEXIST)
            fail(errno, "cannot create", prefix);
        if (slash == std::string::npos) return;
    }
}

}  // namespace

std::optional<std::string> home() { return absolute_env("HOME"); }

std::optional<std::string> application_support() { return xdg_or_home("XDG_DATA_HOME", ".local/share"); }
std::optional<std::string> caches() { return xdg_or_home("XDG_CACHE_HOME", ".cache"); }
std::optional<std::string> preferences() { return xdg_or_home("XDG_CONFIG_HOME", ".config"); }
std::optional<std::string> logs() { return xdg_or_home("XDG_STATE_HOME", ".local/state"); }

std::optional<std::string> movies() {
    auto base = home();
    auto config = preferences();
    if (!base || !config) return std::nullopt;
    // user-dirs.dirs lines read XDG_VIDEOS_DIR="$HOME/Videos" (or an absolute path).
    std::ifstream dirs(*config + "/user-dirs.dirs");
    std::string line;
    constexpr std::string_view key = "XDG_VIDEOS_DIR=\"";
    while (std::getline(dirs, line)) {
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) value = *base + value.substr(5);
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        if (!value.empty() && value[0] == '/' && value.find('$') == std::string::npos && value != *base) return value;
    }
    return *base + "/Videos";
}

std::optional<std::string> user_applications() {
    auto base = home();
    if (!base) return std::nullopt;
    return *base + "/.local/share/applications";
}

std::optional<std::string> runtime_dir() {
    auto support = application_support();
    if (!support) return std::nullopt;
    if (auto xdg = absolute_env("XDG_RUNTIME_DIR"); xdg && is_own_directory(*xdg)) return xdg;

    const std::string dir = *support + "/klavora-runtime";
    make_directories(dir, 0700);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) fail(errno, "cannot inspect", dir);
    if (!S_ISDIR(st.st_mode)) fail(ENOTDIR, "not a folder:", dir);
    // Locks and sockets live here: it must be ours and closed to everyone else.
    if (st.st_uid != ::geteuid()) fail(EPERM, "owned by another user:", dir);
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) fail(errno, "cannot restrict", dir);
    return dir;
}

}  // namespace platform::folders
