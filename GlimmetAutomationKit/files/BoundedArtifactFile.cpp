#include "GlimmetAutomationKit/files/BoundedArtifactFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace glimmet {
namespace {

using Kind = BoundedArtifactFileError::Kind;

const char* describe(Kind kind) {
    switch (kind) {
    case Kind::InvalidLimit: return "The artifact read limit is negative.";
    case Kind::Unreadable: return "The artifact file is unreadable.";
    case Kind::TooLarge: return "The artifact file is larger than its limit.";
    case Kind::ChangedDuringRead: return "The artifact file changed while it was being read.";
    }
    return "The artifact file could not be read.";
}

bool sameTimes(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_size == b.st_size &&
           sameTimes(a.st_mtim, b.st_mtim) && sameTimes(a.st_ctim, b.st_ctim);
}

constexpr std::size_t kBuffer = 65536;

}  // namespace

BoundedArtifactFileError::BoundedArtifactFileError(Kind kind) : std::runtime_error(describe(kind)), kind(kind) {}

BoundedArtifactFile::BoundedArtifactFile(const std::string& path, std::int64_t maximumBytes) {
    if (maximumBytes < 0) throw BoundedArtifactFileError(Kind::InvalidLimit);
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw BoundedArtifactFileError(Kind::Unreadable);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        throw BoundedArtifactFileError(Kind::Unreadable);
    }
    if (info.st_size > maximumBytes) {
        ::close(fd);
        throw BoundedArtifactFileError(Kind::TooLarge);
    }
    descriptor_ = fd;
    path_ = path;
    maximumBytes_ = maximumBytes;
    initialInfo_ = info;
    byteCount_ = info.st_size;
}

BoundedArtifactFile::~BoundedArtifactFile() { ::close(descriptor_); }

std::string BoundedArtifactFile::read(std::stop_token stop) { return readAll(true, stop); }
std::string BoundedArtifactFile::readImmutableFrame(std::stop_token stop) { return readAll(false, stop); }

std::string BoundedArtifactFile::readAll(bool stablePath, std::stop_token stop) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(byteCount_));
    std::vector<char> buffer(kBuffer);
    if (stop.stop_requested()) throw ReadCancelled();
    for (;;) {
        const auto allowance = static_cast<std::size_t>(maximumBytes_) - bytes.size();
        const auto wanted = std::min<std::size_t>(allowance + 1, kBuffer);
        ssize_t n = ::read(descriptor_, buffer.data(), wanted);
        if (n < 0 && errno != EINTR) throw BoundedArtifactFileError(Kind::Unreadable);
        if (n == 0) break;
        if (n > 0) {
            if (static_cast<std::size_t>(n) > allowance) throw BoundedArtifactFileError(Kind::TooLarge);
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (stop.stop_requested()) throw ReadCancelled();
    }
    struct stat current {};
    if (::fstat(descriptor_, &current) != 0 || static_cast<std::int64_t>(bytes.size()) != byteCount_)
        throw BoundedArtifactFileError(Kind::ChangedDuringRead);
    if (stablePath) {
        struct stat atPath {};
        if (!sameFile(current, initialInfo_) || ::stat(path_.c_str(), &atPath) != 0 || !sameFile(atPath, initialInfo_))
            throw BoundedArtifactFileError(Kind::ChangedDuringRead);
    } else {
        const bool sameNode = current.st_dev == initialInfo_.st_dev && current.st_ino == initialInfo_.st_ino &&
                              current.st_mode == initialInfo_.st_mode;
        const bool onlyUnlinked = current.st_size == initialInfo_.st_size && sameTimes(current.st_mtim, initialInfo_.st_mtim) &&
                                  unlinked(current);
        if (!sameNode || !(sameFile(current, initialInfo_) || onlyUnlinked))
            throw BoundedArtifactFileError(Kind::ChangedDuringRead);
    }
    return bytes;
}

bool BoundedArtifactFile::unlinked(const struct stat& current) const {
    if (current.st_nlink >= initialInfo_.st_nlink) return false;
    struct stat atPath {};
    if (::stat(path_.c_str(), &atPath) != 0) return errno == ENOENT;
    return atPath.st_dev != initialInfo_.st_dev || atPath.st_ino != initialInfo_.st_ino;
}

}  // namespace glimmet
