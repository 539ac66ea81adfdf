#include "platform/fs/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::fs {

namespace {

[[noreturn]] void fail(int err, const std::string& what) {
    throw std::system_error(err, std::generic_category(), what);
}

std::string named(const stdfs::path& path) { return "'" + path.string() + "'"; }

// Closes on scope exit unless released.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void write_all(int fd, std::string_view bytes, const stdfs::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot write " + named(path));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void fsync_fd(int fd, const stdfs::path& path) {
    if (::fsync(fd) != 0) fail(errno, "cannot sync " + named(path));
}

stdfs::path folder_of(const stdfs::path& path) {
    return path.has_parent_path() ? path.parent_path() : stdfs::path(".");
}

void rename_with(const stdfs::path& from, const stdfs::path& to, unsigned flags, const char* op) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0)
        fail(errno, std::string(op) + " " + named(from) + " -> " + named(to));
}

int open_lock(const stdfs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, "cannot open lock file " + named(path));
    return fd;
}

// True when taken; false when another holder has it (only with LOCK_NB).
bool lock_fd(int fd, int operation, const stdfs::path& path) {
    while (::flock(fd, operation) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        fail(errno, "cannot lock " + named(path));
    }
    return true;
}

// Strips the empty last element a trailing separator leaves, so "/a/b/" and "/a/b" compare equal.
stdfs::path canonical_form(const stdfs::path& path) {
    stdfs::path result = stdfs::weakly_canonical(stdfs::absolute(path));
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

}  // namespace

void atomic_write(const stdfs::path& path, std::string_view bytes, mode_t mode) {
    const stdfs::path folder = folder_of(path);
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "atomic_write: cannot create a temporary file for " + named(path));
    try {
        if (::fchmod(fd.get(), mode) != 0) fail(errno, "atomic_write: cannot set the mode of " + named(temp));
        write_all(fd.get(), bytes, temp);
        fsync_fd(fd.get(), temp);
        if (::close(fd.release()) != 0) fail(errno, "atomic_write: cannot close " + named(temp));
        if (::rename(temp.c_str(), path.c_str()) != 0)
            fail(errno, "atomic_write: cannot rename " + named(temp) + " to " + named(path));
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    fsync_path(folder);
}

std::string read_file(const stdfs::path& path, std::size_t max_bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "cannot open " + named(path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno, "cannot inspect " + named(path));
    if (!S_ISREG(st.st_mode)) fail(EINVAL, "not a regular file: " + named(path));
    const auto too_large = [&] { fail(EFBIG, "larger than " + std::to_string(max_bytes) + " bytes: " + named(path)); };
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) too_large();

    std::string content;
    content.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "cannot read " + named(path));
        }
        if (n == 0) return content;
        // The file may grow while it is read.
        if (static_cast<std::size_t>(n) > max_bytes - content.size()) too_large();
        content.append(buffer, static_cast<std::size_t>(n));
    }
}

void rename_noreplace(const stdfs::path& from, const stdfs::path& to) {
    rename_with(from, to, RENAME_NOREPLACE, "cannot move");
}

void exchange(const stdfs::path& a, const stdfs::path& b) { rename_with(a, b, RENAME_EXCHANGE, "cannot swap"); }

void fsync_path(const stdfs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(errno, "cannot open " + named(path));
    fsync_fd(fd.get(), path);
}

void set_mode(const stdfs::path& path, mode_t mode) {
    if (::chmod(path.c_str(), mode) != 0) fail(errno, "cannot change the mode of " + named(path));
}

mode_t mode_of(const stdfs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail(errno, "cannot inspect " + named(path));
    return st.st_mode & 07777;
}

LockFile::LockFile(LockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
    // Closing the only descriptor of the open file drops the flock.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

LockFile LockFile::acquire(const stdfs::path& path) {
    Fd fd(open_lock(path));
    lock_fd(fd.get(), LOCK_EX, path);
    return LockFile(fd.release(), path);
}

std::optional<LockFile> LockFile::try_acquire(const stdfs::path& path) {
    Fd fd(open_lock(path));
    if (!lock_fd(fd.get(), LOCK_EX | LOCK_NB, path)) return std::nullopt;
    return LockFile(fd.release(), path);
}

std::optional<LockFile> LockFile::acquire_for(const stdfs::path& path, std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Fd fd(open_lock(path));
    for (auto pause = 1ms;; pause = std::min(pause * 2, std::chrono::milliseconds(25))) {
        if (lock_fd(fd.get(), LOCK_EX | LOCK_NB, path)) return LockFile(fd.release(), path);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    }
}

bool is_within(const stdfs::path& root, const stdfs::path& candidate) {
    const stdfs::path base = canonical_form(root);
    const stdfs::path inner = canonical_form(candidate);
    auto it = inner.begin();
    for (const auto& part : base) {
        if (it == inner.end() || *it != part) return false;
        ++it;
    }
    return true;
}

}  // namespace platform::fs
