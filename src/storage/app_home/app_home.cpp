#include "src/storage/app_home/app_home.h"

#include "platform/folders/folders.h"
#include "platform/fs/fs.h"
#include "src/base/logging/logging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>

namespace klavora::app_home {
namespace {

constexpr std::string_view kLogTarget = "klavora::app_home";

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string home_or_throw() {
    auto h = platform::folders::home();
    if (!h) throw AppHomeError("HOME not set");
    return *h;
}

stdfs::path application_support_or_throw() {
    auto dir = platform::folders::application_support();
    if (!dir) throw AppHomeError("HOME not set");
    return *dir;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

template <class DefaultPath>
stdfs::path resolve_main(const char* override_var, DefaultPath default_path, mode_t mode) {
    auto over = env(override_var);
    if (over && over->empty())
        throw AppHomeError(fmt::format("{} is set but empty: set it to a folder, or unset it", override_var));
    stdfs::path path = over ? stdfs::path(*over) : default_path();
    struct stat st {};
    if (over && ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A link to a folder is used as it is: the modes of what it points to are the user's.
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return path;
        throw AppHomeError(fmt::format("{} names {}, which is not a folder", override_var, path.string()));
    }
    ensure_dir_with_mode(path, mode);
    return path;
}

bool exists_following_links(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

stdfs::path app_data() {
    return resolve_main("KLAVORA_APP_DATA", [] { return application_support_or_throw() / kAppIdentifier; }, 0700);
}

stdfs::path user_data() {
    return resolve_main("KLAVORA_DATA_DIR", [] { return stdfs::path(home_or_throw()) / kUserDataName; }, 0755);
}

stdfs::path user_config_dir() {
    return resolve_main("KLAVORA_CONFIG_DIR", [] { return stdfs::path(home_or_throw()) / ".klavora"; }, 0755);
}

stdfs::path project_icons_dir() {
    stdfs::path dir = app_data() / "cache" / "project-icons";
    if (!exists_following_links(dir)) {
        std::error_code ec;
        stdfs::create_directories(dir, ec);
        if (ec) throw AppHomeError(fmt::format("create {}: {}", dir.string(), ec.message()));
    }
    return dir;
}

std::optional<stdfs::path> legacy_dev_app_data() {
    if (env("KLAVORA_APP_DATA")) return std::nullopt;
    return application_support_or_throw() / (std::string(kAppIdentifier) + ".dev");
}

std::optional<stdfs::path> legacy_dev_user_root() {
    if (env("KLAVORA_DATA_DIR")) return std::nullopt;
    return stdfs::path(home_or_throw()) / "klavora-dev";
}

std::vector<stdfs::path> legacy_app_data_roots_pre_0_0_4() {
    stdfs::path support = application_support_or_throw();
    return {support / (std::string(kAppIdentifier) + ".chat"), support / (std::string(kAppIdentifier) + ".chat.dev")};
}

std::vector<stdfs::path> legacy_user_roots_pre_0_0_4() {
    stdfs::path home = home_or_throw();
    return {home / "klavora-chat", home / "klavora-chat-dev"};
}

void ensure_dir_with_mode(const stdfs::path& path, mode_t mode) {
    if (path.empty()) throw AppHomeError("create: the folder path is empty");
    if (!exists_following_links(path)) {
        std::error_code ec;
        stdfs::create_directories(path, ec);
        if (ec) throw AppHomeError(fmt::format("create {}: {}", path.string(), ec.message()));
    }
    set_mode(path, mode);
}

void set_mode(const stdfs::path& path, mode_t mode) {
    // The mode is set on the entry itself, through a descriptor: never on what a link points to.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw AppHomeError(fmt::format("chmod {}: {}", path.string(), errno_text(errno)));
    int rc = ::fchmod(fd, mode);
    int err = errno;
    ::close(fd);
    if (rc != 0) throw AppHomeError(fmt::format("chmod {}: {}", path.string(), errno_text(err)));
}

void repair_permissions() {
    stdfs::path dir = app_data();
    set_mode(dir, 0700);
    for (const char* name : {"chat.db", "chat.db-wal", "chat.db-shm"}) {
        stdfs::path file = dir / name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) throw AppHomeError(fmt::format("{} is not a regular file", file.string()));
        set_mode(file, 0600);
    }
}

void normalize_user_data_case() {
    if (env("KLAVORA_DATA_DIR")) return;
    const stdfs::path home = home_or_throw();
    const std::string target(kUserDataName);

    // On a case-sensitive file system "Klavora" and "klavora" can both exist: once the exact
    // name is present there is nothing to repair, whatever the listing order.
    if (exists_following_links(home / target)) return;

    DIR* dir = ::opendir(home.c_str());
    if (!dir) return;
    std::optional<std::string> match;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() != target.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            unsigned char a = static_cast<unsigned char>(name[i]);
            if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
            same = a == static_cast<unsigned char>(target[i]);
        }
        if (same) {
            match = name;
            break;
        }
    }
    ::closedir(dir);
    if (!match) return;

    const stdfs::path from = home / *match;
    const stdfs::path tmp = home / fmt::format("{}.case-fix-tmp", target);
    const stdfs::path to = home / target;
    // Neither rename may replace anything: the temporary name may hold data from an interrupted
    // repair, and the final name may have appeared meanwhile.
    try {
        platform::fs::rename_noreplace(from, tmp);
    } catch (const std::system_error& e) {
        throw AppHomeError(fmt::format("rename {} \u2192 {}: {}", from.string(), tmp.string(), e.code().message()));
    }
    try {
        platform::fs::rename_noreplace(tmp, to);
    } catch (const std::system_error& e) {
        throw AppHomeError(fmt::format("rename {} \u2192 {}: {}", tmp.string(), target, e.code().message()));
    }
    logging::info(kLogTarget, fmt::format("normalized user-data dir case: {} \u2192 {}", *match, target));
}

}  // namespace klavora::app_home
