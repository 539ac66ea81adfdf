#include "src/desktop/editor_link/leases.h"

#include "src/base/error/error.h"
#include "src/desktop/editor_link/runtime.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace klavora::editor {
namespace {

std::optional<std::int32_t> lease_pid(const std::string& name) {
    std::string_view text = name;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

ClientLifecycleLock ClientLifecycleLock::acquire(const stdfs::path& runtime_dir) {
    std::error_code error;
    stdfs::create_directories(runtime_dir, error);
    if (error) throw AppError::io(error.message());
    int fd = ::open((runtime_dir / "client-lifecycle.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throw AppError::io(std::strerror(errno));
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int failure = errno;
        ::close(fd);
        throw AppError::io(std::strerror(failure));
    }
    return ClientLifecycleLock(fd);
}

ClientLifecycleLock::~ClientLifecycleLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

stdfs::path client_lease_path(const stdfs::path& runtime_dir) {
    return runtime_dir / "clients" / std::to_string(::getpid());
}

PendingClientLease PendingClientLease::register_lease(const stdfs::path& runtime_dir) {
    auto path = client_lease_path(runtime_dir);
    std::error_code error;
    bool existed = stdfs::exists(path, error);
    stdfs::create_directories(path.parent_path(), error);
    if (error) throw AppError::io(error.message());
    std::ofstream out(path, std::ios::trunc);
    out << ::getpid();
    if (!out) throw AppError::io("could not write the editor client lease " + path.string());
    return PendingClientLease(path, !existed);
}

PendingClientLease::PendingClientLease(PendingClientLease&& other) noexcept
    : path_(std::move(other.path_)), remove_on_drop_(other.remove_on_drop_) {
    other.remove_on_drop_ = false;
}

PendingClientLease::~PendingClientLease() {
    if (remove_on_drop_) {
        std::error_code ignored;
        stdfs::remove(path_, ignored);
    }
}

void release_client_lease_locked(const stdfs::path& runtime_dir) {
    std::error_code ignored;
    stdfs::remove(client_lease_path(runtime_dir), ignored);
}

bool other_live_client_exists_locked(const stdfs::path& runtime_dir) {
    std::error_code error;
    stdfs::directory_iterator entries(runtime_dir / "clients", error);
    if (error) return error != std::errc::no_such_file_or_directory;
    bool alive = false;
    const auto own = static_cast<std::int32_t>(::getpid());
    for (auto it = entries; it != stdfs::directory_iterator(); it.increment(error)) {
        if (error) return true;  // when in doubt, another client is assumed
        auto pid = lease_pid(it->path().filename().string());
        if (!pid || *pid == own) continue;
        if (*pid > 0 && pid_is_alive(*pid)) {
            alive = true;
        } else {
            std::error_code ignored;
            stdfs::remove(it->path(), ignored);
        }
    }
    return alive;
}

}  // namespace klavora::editor
