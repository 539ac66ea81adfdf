#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"

#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "platform/folders/folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace klavora::editor {
namespace {

// A lock that may be released by another thread than the one that took it.
struct PackageLockEntry {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    int users = 0;

    void lock() {
        std::unique_lock guard(mutex);
        released.wait(guard, [&] { return !held; });
        held = true;
    }
    bool tryLock() {
        std::lock_guard guard(mutex);
        if (held) return false;
        held = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard guard(mutex);
            held = false;
        }
        released.notify_one();
    }
};

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::shared_ptr<PackageLockEntry>>& registry() {
    static std::map<std::string, std::shared_ptr<PackageLockEntry>> entries;
    return entries;
}

struct CrossProcessPackageLock {
    int descriptor = -1;
    CrossProcessPackageLock() = default;
    explicit CrossProcessPackageLock(int fd) : descriptor(fd) {}
    CrossProcessPackageLock(CrossProcessPackageLock&& o) noexcept : descriptor(std::exchange(o.descriptor, -1)) {}
    CrossProcessPackageLock& operator=(CrossProcessPackageLock&&) = delete;
    ~CrossProcessPackageLock() {
        if (descriptor >= 0) {
            ::flock(descriptor, LOCK_UN);
            ::close(descriptor);
        }
    }
};

struct Busy {};

std::vector<CrossProcessPackageLock> acquireCrossProcessLocks(const std::vector<std::string>& keys, bool wait) {
    auto directory = PackagePublicationLease::lockDirectory();
    std::error_code ec;
    std::filesystem::create_directories(directory.parent_path(), ec);
    if (ec || (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST))
        throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "the package lock folder cannot be made");
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "the package lock folder is not private");
    auto dir = PackageFiles::openDirectory(directory);
    if (::fchmod(dir.descriptor(), 0700) != 0)
        throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "the package lock folder");
    std::vector<CrossProcessPackageLock> locks;
    for (const auto& key : keys) {
        auto name = Sha256::hex(key) + ".lock";
        int fd = ::openat(dir.descriptor(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw PackageError::posix(errno, "opening package lock " + name);
        CrossProcessPackageLock lock(fd);
        struct stat fileStatus {};
        if (::fstat(fd, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode) || fileStatus.st_uid != ::geteuid() ||
            fileStatus.st_nlink != 1 || ::fchmod(fd, 0600) != 0)
            throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "package lock " + name);
        int result;
        do {
            result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            if (!wait && errno == EWOULDBLOCK) throw Busy{};
            throw PackageError::posix(errno, "locking package lock " + name);
        }
        locks.push_back(std::move(lock));
    }
    return locks;
}

}  // namespace

struct PackagePublicationLease::State {
    std::vector<std::pair<std::string, std::shared_ptr<PackageLockEntry>>> entries;
    std::size_t lockedEntries = 0;
    std::vector<CrossProcessPackageLock> crossProcessLocks;

    ~State() {
        crossProcessLocks.clear();
        for (std::size_t i = lockedEntries; i-- > 0;) entries[i].second->unlock();
        std::lock_guard guard(registryMutex());
        for (auto& [key, entry] : entries) {
            if (--entry->users == 0) {
                auto it = registry().find(key);
                if (it != registry().end() && it->second == entry) registry().erase(it);
            }
        }
    }
};

PackagePublicationLease::PackagePublicationLease(std::set<std::string> keys, std::unique_ptr<State> state)
    : keys_(std::move(keys)), state_(std::move(state)) {}
PackagePublicationLease::PackagePublicationLease(PackagePublicationLease&&) noexcept = default;
PackagePublicationLease& PackagePublicationLease::operator=(PackagePublicationLease&&) noexcept = default;
PackagePublicationLease::~PackagePublicationLease() = default;

std::optional<PackagePublicationLease> PackagePublicationLease::take(const std::set<std::string>& keys, bool wait) {
    auto state = std::make_unique<State>();
    {
        std::lock_guard guard(registryMutex());
        for (const auto& key : keys) {  // std::set iterates in ascending order
            auto& entry = registry()[key];
            if (!entry) entry = std::make_shared<PackageLockEntry>();
            ++entry->users;
            state->entries.emplace_back(key, entry);
        }
    }
    for (auto& [key, entry] : state->entries) {
        if (wait) {
            entry->lock();
        } else if (!entry->tryLock()) {
            return std::nullopt;  // State's destructor unwinds what was taken
        }
        ++state->lockedEntries;
    }
    std::vector<std::string> ordered(keys.begin(), keys.end());
    try {
        state->crossProcessLocks = acquireCrossProcessLocks(ordered, wait);
    } catch (const Busy&) {
        return std::nullopt;
    }
    return PackagePublicationLease(keys, std::move(state));
}

PackagePublicationLease PackagePublicationLease::acquire(const std::set<std::string>& keys) {
    return std::move(*take(keys, true));
}

namespace {
std::set<std::string> keysOf(const std::vector<std::filesystem::path>& packages) {
    std::set<std::string> keys;
    for (const auto& package : packages) {
        auto more = ProjectPackageStore::lockKeys(package);
        keys.insert(more.begin(), more.end());
    }
    return keys;
}
}  // namespace

PackagePublicationLease PackagePublicationLease::acquire(const std::vector<Path>& packages) {
    return acquire(keysOf(packages));
}

std::optional<PackagePublicationLease> PackagePublicationLease::tryAcquire(const std::vector<Path>& packages) {
    return take(keysOf(packages), false);
}

std::optional<PackagePublicationLease> PackagePublicationLease::tryAcquire(const std::set<std::string>& keys) {
    return take(keys, false);
}

PackagePublicationLease::Path PackagePublicationLease::lockDirectory() {
    auto runtime = platform::folders::runtime_dir();
    if (!runtime) throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "no runtime folder for package locks");
    return Path(*runtime) / "klavora.editor.package-locks";
}

std::size_t PackagePublicationLease::registeredKeyCount() {
    std::lock_guard guard(registryMutex());
    return registry().size();
}

}  // namespace klavora::editor
