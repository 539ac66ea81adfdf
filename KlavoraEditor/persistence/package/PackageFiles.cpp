#include "KlavoraEditor/persistence/package/PackageFiles.h"

#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace klavora::editor {
namespace {

constexpr int kMaxNameAttempts = 8;
constexpr int kMaxCopyDepth = 128;

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchanged(const struct stat& before, const struct stat& after, bool compareSize) {
    return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
           (!compareSize || before.st_size == after.st_size) && sameTime(before.st_mtim, after.st_mtim) &&
           sameTime(before.st_ctim, after.st_ctim);
}

// Creates prefix + UUID exclusively in `directory`, trying fresh names on collision.
std::pair<int, std::string> createExclusive(int directory, std::string_view prefix) {
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string name = std::string(prefix) + Uuid::randomString();
        int fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return {fd, name};
        if (errno != EEXIST) throw PackageError::posix(errno, "creating " + name);
    }
    throw PackageError::posix(EEXIST, "creating a temporary file");
}

// Digest of the whole file read again from its descriptor.
std::optional<std::string> rehash(int fd) {
    Sha256 hash;
    std::vector<char> buffer(PackageFiles::kChunkSize);
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return hash.hexDigest();
}

void copyExtendedAttributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP) return;
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "listing extended attributes");
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::flistxattr(from, names.data(), names.size());
    if (size < 0) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "listing extended attributes");
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t pos = 0; pos < names.size();) {
        std::string attribute(names.c_str() + pos);
        pos += attribute.size() + 1;
        ssize_t valueSize = ::fgetxattr(from, attribute.c_str(), nullptr, 0);
        if (valueSize < 0) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "reading " + attribute);
        std::string value(static_cast<std::size_t>(valueSize), '\0');
        valueSize = ::fgetxattr(from, attribute.c_str(), value.data(), value.size());
        if (valueSize < 0) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "reading " + attribute);
        // Attributes of namespaces this user may not set (security, trusted) stay behind.
        if (::fsetxattr(to, attribute.c_str(), value.data(), static_cast<std::size_t>(valueSize), 0) != 0 &&
            errno != ENOTSUP && errno != EPERM)
            throw PackageError::of(PackageErrorCode::fileWriteUnknown, "writing " + attribute);
    }
}

void removeEntryAt(int directory, const std::string& name, int depth);

void removeDirectoryContents(int fd, int depth) {
    for (int pass = 0; pass < 4; ++pass) {
        auto names = PackageFiles::listDirectory(fd);
        if (names.empty()) return;
        for (const auto& child : names) removeEntryAt(fd, child, depth + 1);
    }
    if (!PackageFiles::listDirectory(fd).empty())
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "a folder kept entries while it was removed");
}

void removeEntryAt(int directory, const std::string& name, int depth) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "unsafe entry name");
    struct stat st {};
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throw PackageError::posix(errno, "inspecting " + name);
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth > 129) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "folder tree too deep");
        int fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (::fchmodat(directory, name.c_str(), (st.st_mode & 07777) | S_IRWXU, 0) != 0)
                throw PackageError::posix(errno, "granting access to " + name);
            fd = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) throw PackageError::posix(errno, "opening " + name);
        }
        OpenedDirectory opened(fd, st);
        // A folder without write access cannot lose its entries.
        if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
        removeDirectoryContents(fd, depth);
        opened.close();
        if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            throw PackageError::posix(errno, "removing " + name);
        return;
    }
    if (depth > 130) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "folder tree too deep");
    if (::unlinkat(directory, name.c_str(), 0) != 0 && errno != ENOENT)
        throw PackageError::posix(errno, "removing " + name);
}

void copyTreeAt(const OpenedDirectory& source, const OpenedDirectory& destination, dev_t device, int depth) {
    if (depth > kMaxCopyDepth || source.status().st_dev != device)
        throw PackageError::of(PackageErrorCode::fileReadCorruptFile, "folder tree leaves its volume or is too deep");
    for (const auto& name : PackageFiles::listDirectory(source.descriptor())) {
        struct stat st {};
        if (::fstatat(source.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            throw PackageError::posix(errno, "inspecting " + name);
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device || depth + 1 > kMaxCopyDepth)
                throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " leaves its volume or is too deep");
            auto child = PackageFiles::openDirectoryAt(source.descriptor(), name);
            if (child.status().st_dev != device)
                throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " leaves its volume");
            auto target = PackageFiles::openSubdirectory(destination.descriptor(), name, true);
            copyTreeAt(child, target, device, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            if (st.st_dev != device)
                throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " leaves its volume");
            PackageFiles::copyTreeFile(source.descriptor(), destination.descriptor(), name);
        } else {
            throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " is neither a file nor a folder");
        }
    }
    struct stat after {};
    if (::fstat(source.descriptor(), &after) != 0 || !S_ISDIR(after.st_mode) ||
        !unchanged(source.status(), after, false))
        throw PackageError::of(PackageErrorCode::fileReadUnknown, "a folder changed while it was copied");
    struct timespec times[2] = {after.st_atim, after.st_mtim};
    if (::fchmod(destination.descriptor(), after.st_mode & 0777) != 0 ||
        ::futimens(destination.descriptor(), times) != 0 || !PackageFiles::flushDescriptor(destination.descriptor()))
        throw PackageError::of(PackageErrorCode::fileReadUnknown, "finishing a copied folder");
}

}  // namespace

FileStatus PackageFiles::fileStatus(const Path& path) {
    FileStatus result;
    if (::lstat(path.c_str(), &result.status) == 0) {
        result.kind = FileStatus::Kind::status;
    } else {
        result.error = errno;
        result.kind = errno == ENOENT ? FileStatus::Kind::missing : FileStatus::Kind::failed;
    }
    return result;
}

FileStatus PackageFiles::fileStatusAt(int directory, const std::string& name) {
    FileStatus result;
    if (!isSafeEntryName(name)) {
        result.kind = FileStatus::Kind::failed;
        result.error = EINVAL;
        return result;
    }
    if (::fstatat(directory, name.c_str(), &result.status, AT_SYMLINK_NOFOLLOW) == 0) {
        result.kind = FileStatus::Kind::status;
    } else {
        result.error = errno;
        result.kind = errno == ENOENT ? FileStatus::Kind::missing : FileStatus::Kind::failed;
    }
    return result;
}

namespace {
RegularFileOpen finishRegularOpen(int fd) {
    RegularFileOpen result;
    if (fd < 0) {
        result.error = errno;
        result.kind = errno == ENOENT ? RegularFileOpen::Kind::missing : RegularFileOpen::Kind::failed;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.kind = RegularFileOpen::Kind::failed;
        result.error = EINVAL;
        return result;
    }
    result.kind = RegularFileOpen::Kind::opened;
    result.file = OpenedRegularFile(fd, st);
    return result;
}
}  // namespace

RegularFileOpen PackageFiles::openRegularFile(const Path& path) {
    return finishRegularOpen(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

RegularFileOpen PackageFiles::openRegularFileAt(int directory, const std::string& name) {
    if (!isSafeEntryName(name)) {
        RegularFileOpen result;
        result.kind = RegularFileOpen::Kind::failed;
        result.error = EINVAL;
        return result;
    }
    return finishRegularOpen(::openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

namespace {
OpenedDirectory finishDirectoryOpen(int fd, const std::string& what) {
    if (fd < 0) throw PackageError::posix(errno, "opening " + what);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw PackageError::of(PackageErrorCode::fileReadCorruptFile, what + " is not a folder");
    }
    return OpenedDirectory(fd, st);
}
}  // namespace

OpenedDirectory PackageFiles::openDirectory(const Path& path) {
    return finishDirectoryOpen(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path.string());
}

OpenedDirectory PackageFiles::openDirectoryAt(int directory, const std::string& name) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileReadCorruptFile, "unsafe folder name");
    return finishDirectoryOpen(::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), name);
}

OpenedDirectory PackageFiles::openSubdirectory(int parent, const std::string& name, bool create) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteInvalidFileName, name);
    if (create && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        throw PackageError::posix(errno, "creating " + name);
    return openDirectoryAt(parent, name);
}

std::vector<std::string> PackageFiles::listDirectory(int directory) {
    int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw PackageError::posix(errno, "listing a folder");
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int error = errno;
        ::close(fd);
        throw PackageError::posix(error, "listing a folder");
    }
    std::vector<std::string> names;
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (!isSafeEntryName(name)) {
            ::closedir(dir);
            throw PackageError::of(PackageErrorCode::fileReadCorruptFile, "a folder lists an unsafe name");
        }
        names.push_back(std::move(name));
        errno = 0;
    }
    int error = errno;
    ::closedir(dir);
    if (error != 0) throw PackageError::posix(error, "listing a folder");
    std::sort(names.begin(), names.end());
    return names;
}

bool PackageFiles::writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool PackageFiles::pathNamesDescriptor(int directory, const std::string& name, int fd) {
    struct stat byPath {}, byDescriptor {};
    if (::fstatat(directory, name.c_str(), &byPath, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (::fstat(fd, &byDescriptor) != 0) return false;
    return S_ISREG(byPath.st_mode) && byPath.st_dev == byDescriptor.st_dev && byPath.st_ino == byDescriptor.st_ino;
}

bool PackageFiles::readExpectedBytes(const OpenedRegularFile& file,
                                     const std::function<bool(const char*, std::size_t)>& consumer) {
    return readExpectedBytes(file.descriptor(), file.status(), consumer);
}

bool PackageFiles::readExpectedBytes(int fd, const struct stat& recorded,
                                     const std::function<bool(const char*, std::size_t)>& consumer) {
    const auto expected = recorded.st_size;
    if (expected < 0) return false;
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<off_t>(expected, kChunkSize)) + 1);
    off_t remaining = expected;
    while (remaining > 0) {
        auto want = static_cast<std::size_t>(std::min<off_t>(remaining, kChunkSize));
        ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!consumer(buffer.data(), static_cast<std::size_t>(n))) return false;
        remaining -= n;
    }
    for (;;) {
        char extra;
        ssize_t n = ::read(fd, &extra, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 0) return false;
        break;
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0 || !S_ISREG(after.st_mode)) return false;
    return unchanged(recorded, after, true);
}

BoundedRead PackageFiles::readBounded(const OpenedRegularFile& file, std::int64_t limit) {
    BoundedRead result;
    const auto size = file.status().st_size;
    if (limit < 0 || size < 0) return result;
    if (size > limit) {
        result.kind = BoundedRead::Kind::tooLarge;
        return result;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    bool ok = readExpectedBytes(file, [&](const char* data, std::size_t n) {
        if (static_cast<std::int64_t>(bytes.size() + n) > limit) return false;
        bytes.append(data, n);
        return true;
    });
    if (!ok) return result;
    result.kind = BoundedRead::Kind::data;
    result.bytes = std::move(bytes);
    return result;
}

PackageFiles::Path PackageFiles::copyToTemporaryFile(const OpenedRegularFile& file, const Path& directory,
                                                     std::string_view prefix,
                                                     const std::optional<std::string>& expectedDigest) {
    auto dir = openDirectory(directory);
    auto [fd, name] = createExclusive(dir.descriptor(), prefix);
    bool ok = false;
    try {
        Sha256 hash;
        bool streamed = readExpectedBytes(file, [&](const char* data, std::size_t n) {
            hash.update(data, n);
            return writeAll(fd, data, n);
        });
        std::string digest = hash.hexDigest();
        struct stat copied {};
        ok = streamed && (!expectedDigest || *expectedDigest == digest) &&
             ::fchmod(fd, file.status().st_mode & 0777) == 0 && flushDescriptor(fd) && ::fstat(fd, &copied) == 0 &&
             S_ISREG(copied.st_mode) && rehash(fd) == digest && pathNamesDescriptor(dir.descriptor(), name, fd);
    } catch (const std::exception&) {
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        ::unlinkat(dir.descriptor(), name.c_str(), 0);
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "copying to " + name + " could not be verified");
    }
    return directory / name;
}

bool PackageFiles::removeDirectoryTree(const Path& path, bool flushParent) {
    try {
        // Only the parent is resolved: a link in the last place is removed, never followed.
        auto standard = std::filesystem::absolute(path).lexically_normal();
        if (!standard.has_filename()) standard = standard.parent_path();
        auto name = standard.filename().string();
        auto parent = openDirectory(resolvedPath(standard.parent_path()));
        if (!isSafeEntryName(name)) return false;
        removeEntryAt(parent.descriptor(), name, 0);
        return !flushParent || flushDescriptor(parent.descriptor());
    } catch (const std::exception&) {
        return false;
    }
}

void PackageFiles::copyDirectoryTree(const OpenedDirectory& source, const OpenedDirectory& destination, dev_t device) {
    copyTreeAt(source, destination, device, 0);
}

void PackageFiles::copyTreeFile(int sourceDirectory, int destinationDirectory, const std::string& name) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteInvalidFileName, name);
    auto source = openRegularFileAt(sourceDirectory, name);
    if (source.kind != RegularFileOpen::Kind::opened) throw PackageError::posix(source.error, "opening " + name);
    copyRegularFileInto(source.file, name, destinationDirectory);
}

void PackageFiles::copyRegularFileInto(const OpenedRegularFile& file, const std::string& name,
                                       int destinationDirectory) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteInvalidFileName, name);
    const auto& st = file.status();
    int fd = ::openat(destinationDirectory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      st.st_mode & 0777);
    if (fd < 0) throw PackageError::posix(errno, "creating " + name);
    bool ok = false;
    try {
        bool streamed = readExpectedBytes(file, [&](const char* data, std::size_t n) { return writeAll(fd, data, n); });
        if (streamed) copyExtendedAttributes(file.descriptor(), fd);
        struct stat copied {};
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = streamed && ::fstat(fd, &copied) == 0 && S_ISREG(copied.st_mode) && ::fchmod(fd, st.st_mode & 0777) == 0 &&
             ::futimens(fd, times) == 0 && flushDescriptor(fd);
    } catch (const std::exception&) {
        ok = false;
    }
    ::close(fd);
    if (!ok) {
        ::unlinkat(destinationDirectory, name.c_str(), 0);
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "copying " + name);
    }
}

void PackageFiles::writeMember(std::string_view bytes, const std::string& name, const Path& directory,
                               bool flushFolder) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteInvalidFileName, name);
    auto dir = openDirectory(directory);
    auto [fd, temporary] = createExclusive(dir.descriptor(), "." + name + ".write-");
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && flushDescriptor(fd) &&
              pathNamesDescriptor(dir.descriptor(), temporary, fd);
    ::close(fd);
    if (!ok) {
        ::unlinkat(dir.descriptor(), temporary.c_str(), 0);
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "writing " + name);
    }
    if (::renameat(dir.descriptor(), temporary.c_str(), dir.descriptor(), name.c_str()) != 0) {
        int error = errno;
        ::unlinkat(dir.descriptor(), temporary.c_str(), 0);
        throw PackageError::posix(error, "publishing " + name);
    }
    if (flushFolder && !flushDescriptor(dir.descriptor()))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing the folder of " + name);
}

bool PackageFiles::flushDescriptor(int descriptor) {
    for (;;) {
        if (::fsync(descriptor) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool PackageFiles::flushDirectory(const Path& path) {
    try {
        auto dir = openDirectory(resolvedPath(path));
        return flushDescriptor(dir.descriptor());
    } catch (const std::exception&) {
        return false;
    }
}

PackageFiles::Path PackageFiles::resolvedPath(const Path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return path.lexically_normal();
    auto resolved = std::filesystem::weakly_canonical(absolute, ec);
    if (ec) return absolute.lexically_normal();
    // weakly_canonical keeps a trailing separator; package URLs never end in one.
    if (resolved.has_filename() || resolved == resolved.root_path()) return resolved;
    return resolved.parent_path();
}

}  // namespace klavora::editor
