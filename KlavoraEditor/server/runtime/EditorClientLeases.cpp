#include "KlavoraEditor/server/runtime/EditorClientLeases.h"

#include "KlavoraEditor/core/foundation/SignedDecimal.h"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace klavora::editor {
namespace {

int heldLifecycleLock = -1;  // main thread only

std::optional<long long> leasePid(const std::string& name) {
    auto value = parseSignedDecimal(name);
    if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
    return *value;
}

bool processAlive(long long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::optional<LifecycleLock> LifecycleLock::tryTake(const std::filesystem::path& runtimeDirectory) {
    auto path = runtimeDirectory / "client-lifecycle.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return LifecycleLock(fd);
}

LifecycleLock::~LifecycleLock() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
}

void LifecycleLock::holdUntilExit() {
    EditorClientLeases::releaseHeldLifecycleLock();
    heldLifecycleLock = fd_;
    fd_ = -1;
}

namespace EditorClientLeases {

bool anyClientAlive(const std::filesystem::path& clientsDirectory) {
    std::error_code error;
    std::filesystem::directory_iterator entries(clientsDirectory, error);
    if (error) return error != std::errc::no_such_file_or_directory;
    bool alive = false;
    for (const auto& entry : entries) {
        auto pid = leasePid(entry.path().filename().string());
        if (!pid) continue;
        if (processAlive(*pid)) {
            alive = true;
        } else {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
    return alive;
}

bool claimOrphanTermination(const std::filesystem::path& runtimeDirectory) {
    if (heldLifecycleLock >= 0) return true;
    std::error_code error;
    std::filesystem::create_directories(runtimeDirectory, error);
    if (error) return false;
    auto lock = LifecycleLock::tryTake(runtimeDirectory);
    if (!lock) return false;
    if (anyClientAlive(runtimeDirectory / "clients")) return false;
    lock->holdUntilExit();
    return true;
}

void releaseHeldLifecycleLock() {
    if (heldLifecycleLock >= 0) {
        ::flock(heldLifecycleLock, LOCK_UN);
        ::close(heldLifecycleLock);
        heldLifecycleLock = -1;
    }
}

bool holdsLifecycleLock() { return heldLifecycleLock >= 0; }

}  // namespace EditorClientLeases
}  // namespace klavora::editor
