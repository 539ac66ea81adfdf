#include "KlavoraEditor/server/runtime/UsageSpool.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::editor {
namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens events.jsonl for appending; a link or non-regular entry in its place is deleted once.
int openSegment(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0600);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
        bool replaceable = fd >= 0 || errno == ELOOP;
        if (fd >= 0) ::close(fd);
        if (!replaceable || ::unlink(path.c_str()) != 0) return -1;
    }
    return -1;
}

}  // namespace

UsageSpool::AppendOutcome UsageSpool::append(std::string_view line) const {
    if (line.empty() || line.size() > kMaxLineBytes || line.find('\n') != std::string_view::npos)
        return AppendOutcome::rejected;
    std::error_code error;
    if (!std::filesystem::exists(directory_, error)) {
        std::filesystem::create_directories(directory_, error);
        if (error) return AppendOutcome::failed;
        ::chmod(directory_.c_str(), 0700);
    }
    int lockFd = ::open((directory_ / "spool.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return AppendOutcome::failed;
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            return AppendOutcome::failed;
        }
    }
    auto outcome = [&]() -> AppendOutcome {
        struct stat info {};
        if (::lstat((directory_ / "disabled").c_str(), &info) == 0) return AppendOutcome::disabled;
        auto live = directory_ / "events.jsonl";
        bool rolled = false;
        if (::lstat(live.c_str(), &info) == 0 && info.st_size >= 1 &&
            static_cast<std::size_t>(info.st_size) + line.size() + 1 > kSegmentBytes) {
            if (::rename(live.c_str(), (directory_ / "events.1.jsonl").c_str()) != 0) return AppendOutcome::failed;
            rolled = true;
        }
        int fd = openSegment(live);
        if (fd < 0) return AppendOutcome::failed;
        std::string bytes;
        struct stat segment {};
        if (::fstat(fd, &segment) == 0 && segment.st_size > 0) {
            char last = 0;
            if (::pread(fd, &last, 1, segment.st_size - 1) != 1 || last != '\n') bytes.push_back('\n');
        }
        bytes.append(line);
        bytes.push_back('\n');
        bool ok = writeAll(fd, bytes);
        ::close(fd);
        if (!ok) return AppendOutcome::failed;
        return rolled ? AppendOutcome::appendedAfterRoll : AppendOutcome::appended;
    }();
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return outcome;
}

}  // namespace klavora::editor
