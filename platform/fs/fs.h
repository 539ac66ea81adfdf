#pragma once
// File operations that must be atomic or durable, exclusive renames and swaps, lock files, modes.
// All failures throw std::system_error whose text names the path.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::fs {

namespace stdfs = std::filesystem;

// Writes `bytes` to a temporary file in the target's folder, fsyncs it, renames it over `path`
// and fsyncs the folder. Readers see the old or the new content, never a mix. The file gets exactly
// `mode` (the umask does not apply); the temporary file is removed when anything fails.
void atomic_write(const stdfs::path& path, std::string_view bytes, mode_t mode = 0644);

// Reads a whole regular file. Throws when it is missing, not a regular file or larger than `max_bytes`.
std::string read_file(const stdfs::path& path, std::size_t max_bytes = SIZE_MAX);

// rename that fails with EEXIST instead of replacing an existing target.
void rename_noreplace(const stdfs::path& from, const stdfs::path& to);
// Atomically swaps two existing entries (files or folders).
// Neither rename syncs the folders; call fsync_path on them where the move must survive a crash.
void exchange(const stdfs::path& a, const stdfs::path& b);

void fsync_path(const stdfs::path& path);      // a file or a folder
void set_mode(const stdfs::path& path, mode_t mode);
mode_t mode_of(const stdfs::path& path);       // permission bits only (with set-id and sticky bits)

// An exclusive advisory lock (flock) on a lock file, created when missing with mode 0600.
// Held until destroyed or released. Every holder of a given lock uses this class, so flock is
// the only lock kind ever taken on it.
class LockFile {
public:
    LockFile() = default;
    LockFile(LockFile&&) noexcept;
    LockFile& operator=(LockFile&&) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

    // Blocks until the lock is taken.
    static LockFile acquire(const stdfs::path& path);
    // nullopt when another holder has it.
    static std::optional<LockFile> try_acquire(const stdfs::path& path);
    // Polls until `timeout`; nullopt when it stayed held.
    static std::optional<LockFile> acquire_for(const stdfs::path& path, std::chrono::milliseconds timeout);

    bool held() const { return fd_ >= 0; }
    const stdfs::path& path() const { return path_; }
    void release();

private:
    LockFile(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    stdfs::path path_;
};

// Checks that `candidate` (after resolving symbolic links of what exists) lies inside `root`, comparing
// whole path components. `root` itself counts as inside. Relative paths are taken from the working folder.
bool is_within(const stdfs::path& root, const stdfs::path& candidate);

}  // namespace platform::fs
