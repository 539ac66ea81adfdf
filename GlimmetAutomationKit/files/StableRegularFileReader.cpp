#include "GlimmetAutomationKit/files/StableRegularFileReader.h"

#include "GlimmetAutomationKit/files/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmet {
namespace {

using Kind = StableRegularFileReadError::Kind;

std::string describe(Kind kind, const std::string& path, std::int64_t detail) {
    switch (kind) {
    case Kind::Unavailable: return "The file is unavailable: " + path;
    case Kind::UnsafeFile: return "The file is not a safe owner-controlled regular file: " + path;
    case Kind::Oversized: return "The file exceeds the " + std::to_string(detail) + "-byte stable-read limit: " + path;
    case Kind::ChangedDuringRead: return "The file changed while it was being read: " + path;
    case Kind::ReadFailed: return "The file could not be read (errno " + std::to_string(detail) + "): " + path;
    case Kind::InvalidLimit: return "The stable-file read limit must be positive.";
    }
    return path;
}

struct Fingerprint {
    dev_t device;
    ino_t inode;
    uid_t owner;
    mode_t mode;
    nlink_t links;
    off_t size;
    timespec modified, changed;

    explicit Fingerprint(const struct stat& s)
        : device(s.st_dev), inode(s.st_ino), owner(s.st_uid), mode(s.st_mode), links(s.st_nlink), size(s.st_size),
          modified(s.st_mtim), changed(s.st_ctim) {}
    bool operator==(const Fingerprint& o) const {
        return device == o.device && inode == o.inode && owner == o.owner && mode == o.mode && links == o.links &&
               size == o.size && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

}  // namespace

StableRegularFileReadError::StableRegularFileReadError(Kind kind, std::string path, std::int64_t detail)
    : std::runtime_error(describe(kind, path, detail)), kind(kind), path(std::move(path)), detail(detail) {}

std::string StableRegularFileReader::readStableRegularFile(const std::filesystem::path& file, std::int64_t maximumByteCount,
                                                           uid_t expectedOwner) {
    const std::string path = file.string();
    auto fail = [&](Kind kind, std::int64_t detail = 0) { return StableRegularFileReadError(kind, path, detail); };
    auto requireSafe = [&](const struct stat& s) {
        if (!S_ISREG(s.st_mode) || s.st_uid != expectedOwner || s.st_nlink != 1 || s.st_size < 0 ||
            (s.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            throw fail(Kind::UnsafeFile);
    };
    if (maximumByteCount < 1) throw fail(Kind::InvalidLimit);
    struct stat first {};
    if (::lstat(path.c_str(), &first) != 0) throw fail(Kind::Unavailable);
    requireSafe(first);
    if (first.st_size > maximumByteCount) throw fail(Kind::Oversized, maximumByteCount);

    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw errno == ELOOP ? fail(Kind::UnsafeFile) : fail(Kind::ReadFailed, errno);
    FileDescriptor descriptor(fd);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) throw fail(Kind::ReadFailed, errno);
    requireSafe(opened);
    if (!(Fingerprint(opened) == Fingerprint(first))) throw fail(Kind::ChangedDuringRead);

    const auto size = static_cast<std::size_t>(opened.st_size);
    std::string bytes;
    bytes.reserve(size);
    char chunk[4096];
    while (bytes.size() < size) {
        ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, size - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(Kind::ReadFailed, errno);
        if (n == 0) throw fail(Kind::ChangedDuringRead);
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    for (;;) {
        char extra;
        ssize_t n = ::read(fd, &extra, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(Kind::ReadFailed, errno);
        if (n > 0) throw fail(Kind::ChangedDuringRead);
        break;
    }
    struct stat after_fd {}, after_path {};
    if (::fstat(fd, &after_fd) != 0 || ::lstat(path.c_str(), &after_path) != 0 ||
        !(Fingerprint(after_fd) == Fingerprint(opened)) || !(Fingerprint(after_path) == Fingerprint(opened)))
        throw fail(Kind::ChangedDuringRead);
    return bytes;
}

StableRegularFileReader StableRegularFileReader::live() {
    return {[](const std::filesystem::path& file, std::int64_t limit) { return readStableRegularFile(file, limit, ::geteuid()); }};
}

}  // namespace glimmet
