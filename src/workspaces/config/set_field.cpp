#include "src/workspaces/config/set_field.h"

#include "src/storage/app_home/app_home.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/text.h"
#include "src/base/logging/logging.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/base/text/text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace klavora::config {
namespace {

constexpr std::string_view kLogTarget = "klavora::config";

std::vector<std::string> split_key(const std::string& key_path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto dot = key_path.find('.', start);
        parts.push_back(key_path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Writes `text` to `tmp`, syncs it and renames it over `target`, then syncs the folder.
void replace_file(const stdfs::path& tmp, const stdfs::path& target, const std::string& text, mode_t mode) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) throw std::runtime_error(fmt::format("write {}: {}", tmp.string(), system_text(errno)));
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t w = ::write(fd, data, left);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            int err = errno;
            ::close(fd);
            throw std::runtime_error(fmt::format("write {}: {}", tmp.string(), system_text(err)));
        }
        data += w;
        left -= static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error(fmt::format("write {}: {}", tmp.string(), system_text(err)));
    }
    ::close(fd);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        throw std::runtime_error(
            fmt::format("rename {} \u2192 {}: {}", tmp.string(), target.string(), system_text(errno)));
    try {
        platform::fs::fsync_path(target.parent_path());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("config: folder sync after write: {}", e.what()));
    }
}

mode_t mode_or_default(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    return 0644;
}

}  // namespace

std::mutex& write_lock() {
    static std::mutex lock;
    return lock;
}

bool ensure_git_exclude_line(const stdfs::path& repo, const std::string& line) {
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", repo.string(), "rev-parse", "--git-path", "info/exclude"};
    options.stdin_mode = platform::process::Stdio::Null;
    platform::process::Output out;
    try {
        out = platform::process::run(options);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("config: git exclude lookup: {}", e.what()));
        return false;
    }
    if (!out.status.success()) return false;
    stdfs::path exclude = std::string(text::trim_ascii(out.out));
    if (exclude.empty()) return false;
    if (exclude.is_relative()) exclude = repo / exclude;
    std::error_code ec;
    bool present = stdfs::symlink_status(exclude, ec).type() != stdfs::file_type::not_found;
    auto existing_text = read_utf8_file(exclude);
    if (present && !existing_text) return false;  // never replace what cannot be read back
    std::string text = existing_text.value_or("");
    std::istringstream lines(text);
    for (std::string existing; std::getline(lines, existing);) {
        if (text::trim_ascii(existing) == line) return true;
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += line + "\n";
    try {
        stdfs::create_directories(exclude.parent_path());
        platform::fs::atomic_write(exclude, text, mode_or_default(exclude));
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("config: git exclude write: {}", e.what()));
        return false;
    }
    return true;
}

void scaffold_dir(const stdfs::path& root) {
    stdfs::path dir = project_config_dir(root);
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw std::runtime_error(fmt::format("create {}: {}", dir.string(), ec.message()));
    ensure_git_exclude_line(root, "/.klavora/*");
    ensure_git_exclude_line(root, "!.klavora/settings.toml");
}

void set_field(const WriteScope& scope, const std::string& key_path, const std::optional<TomlValue>& value) {
    std::lock_guard<std::mutex> hold(write_lock());
    stdfs::path target;
    if (scope.kind == WriteScope::Kind::Global) {
        try {
            target = app_home::user_config_dir() / "settings.toml";
        } catch (const std::exception& e) {
            throw std::runtime_error(e.what());
        }
    } else {
        try {
            scaffold_dir(scope.root);
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, e.what());
        }
        target = scope.kind == WriteScope::Kind::ProjectShared ? shared_layer_path(scope.root)
                                                                 : local_layer_path(scope.root);
    }
    std::error_code ec;
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) throw std::runtime_error(fmt::format("create {}: {}", target.parent_path().string(), ec.message()));
    // A project's `.klavora` comes with the repository: a link out of the project is not followed.
    if (scope.kind != WriteScope::Kind::Global && !platform::fs::is_within(scope.root, target.parent_path()))
        throw std::runtime_error(
            fmt::format("create {}: the folder leads out of the project", target.parent_path().string()));

    // A missing file is empty; one that exists but cannot be read as text is never replaced.
    bool present = stdfs::symlink_status(target, ec).type() != stdfs::file_type::not_found;
    auto existing = read_utf8_file(target);
    if (present && !existing)
        throw std::runtime_error(fmt::format("parse {}: not a readable UTF-8 text file", target.string()));
    std::string text = existing.value_or("");
    TomlValue doc(TomlValue::table_type{});
    if (!text::trim_ascii(text).empty()) {
        try {
            doc = parse_toml(text, target.string());
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format("parse {}: {}", target.string(), e.what()));
        }
    }
    auto parts = split_key(key_path);
    TomlValue* table = &doc;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto& entries = table->as_table();
        auto it = entries.find(parts[i]);
        if (it == entries.end()) it = entries.emplace(parts[i], TomlValue(TomlValue::table_type{})).first;
        else if (!it->second.is_table()) it->second = TomlValue(TomlValue::table_type{});
        table = &it->second;
    }
    auto& entries = table->as_table();
    if (value) {
        auto it = entries.find(parts.back());
        if (it != entries.end()) it->second = *value;
        else entries.emplace(parts.back(), TomlValue(*value));
    } else {
        entries.erase(parts.back());
    }
    check_toml_depth(doc);  // never write what could not be read back
    std::string written;
    try {
        written = write_toml(doc);
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("serialize: {}", e.what()));
    }
    stdfs::path tmp = target;
    tmp.replace_extension("toml.tmp");
    replace_file(tmp, target, written, mode_or_default(target));
}

}  // namespace klavora::config
