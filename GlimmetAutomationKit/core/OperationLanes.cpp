#include "GlimmetAutomationKit/core/OperationLanes.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace glimmet {
namespace {

// The domains whose lanes this thread holds.
thread_local std::set<std::string> activeCoordinationDomains;

std::string turnstileName(std::string name) {
    for (auto at = name.find(".lock"); at != std::string::npos; at = name.find(".lock", at + 15))
        name.replace(at, 5, ".turnstile.lock");
    return name;
}

void closeQuietly(int fd, bool unlock) {
    if (fd < 0) return;
    if (unlock) ::flock(fd, LOCK_UN);
    ::close(fd);
}

}  // namespace

std::filesystem::path physicalHomeDirectory() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = hint <= 0 ? 4096 : std::max<std::size_t>(static_cast<std::size_t>(hint), 1024);
    std::vector<char> buffer(size, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/var/empty";
}

DesktopOperationLaneCoordinator::DesktopOperationLaneCoordinator() : DesktopOperationLaneCoordinator(Options{}) {}

DesktopOperationLaneCoordinator::DesktopOperationLaneCoordinator(Options options) : options_(std::move(options)) {
    if (options_.root.empty()) options_.root = physicalHomeDirectory() / ".glimmet";
    options_.root = options_.root.lexically_normal();
    if (!options_.retrySleep) options_.retrySleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
    domain_ = options_.root.string();
}

DesktopOperationLaneCoordinator& DesktopOperationLaneCoordinator::shared() {
    static DesktopOperationLaneCoordinator coordinator;
    return coordinator;
}

std::string DesktopOperationLaneCoordinator::processFileName(const ApplicationProcessIdentity& identity) {
    return "process-" + std::to_string(identity.processIdentifier) + "-" + std::to_string(identity.processStartIdentity) + ".lock";
}

std::string DesktopOperationLaneCoordinator::windowFileName(const WindowMutationIdentity& identity) {
    return "window-" + std::to_string(identity.ownerProcessIdentifier) + "-" + std::to_string(identity.ownerProcessStartIdentity) +
           "-" + std::to_string(identity.windowID) + ".lock";
}

std::vector<DesktopOperationLaneCoordinator::Claim> DesktopOperationLaneCoordinator::claims(const DesktopOperationScope& scope,
                                                                                            DesktopOperationAccess access) {
    using A = DesktopOperationAccess;
    if (auto p = scope.processPayload()) return {{"global.lock", A::Read}, {processFileName(*p), access}};
    if (auto w = scope.windowPayload())
        return {{"global.lock", A::Read},
                {processFileName({w->ownerProcessIdentifier, w->ownerProcessStartIdentity}), A::Read},
                {windowFileName(*w), access}};
    return {{"global.lock", access}};
}

DesktopOperationLaneCoordinator::Held::Held(std::vector<int> descriptors, std::string domain)
    : descriptors_(std::move(descriptors)), domain_(std::move(domain)) {
    activeCoordinationDomains.insert(domain_);
}

DesktopOperationLaneCoordinator::Held::Held(Held&& other) noexcept
    : descriptors_(std::move(other.descriptors_)), domain_(std::move(other.domain_)) {
    other.descriptors_.clear();
    other.domain_.clear();
}

DesktopOperationLaneCoordinator::Held::~Held() {
    if (!domain_.empty()) activeCoordinationDomains.erase(domain_);
    for (auto it = descriptors_.rbegin(); it != descriptors_.rend(); ++it) closeQuietly(*it, true);
}

DesktopOperationLaneCoordinator::Held DesktopOperationLaneCoordinator::acquireFor(const DesktopOperationScope& scope,
                                                                                  DesktopOperationAccess access, std::stop_token stop) {
    if (activeCoordinationDomains.contains(domain_)) throw DesktopOperationLaneError::nestedAcquisition(domain_);
    const auto deadline = options_.now() + options_.lockWait;
    auto wanted = claims(scope, access);
    const std::string lastPath = (options_.root / wanted.back().fileName).string();
    checkDeadline(deadline, lastPath, stop);
    Held held(acquire(wanted, deadline, stop), domain_);
    checkDeadline(deadline, lastPath, stop);
    return held;
}

void DesktopOperationLaneCoordinator::checkDeadline(Clock::time_point deadline, const std::string& path, std::stop_token stop) const {
    if (stop.stop_requested()) throw LaneCancelled();
    if (options_.now() < deadline) return;
    throw LaneTimeout(path);
}

void DesktopOperationLaneCoordinator::prepareRoot() const {
    const std::string root = options_.root.string();
    std::error_code ec;
    std::filesystem::create_directories(options_.root, ec);
    if (ec) throw DesktopOperationLaneError::fileSystem("prepare", root, ec.message());
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0) throw DesktopOperationLaneError::systemCall("inspect", root, errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw DesktopOperationLaneError::unsafeDirectory(root);
    if (::chmod(root.c_str(), 0700) != 0) throw DesktopOperationLaneError::systemCall("secure", root, errno);
}

int DesktopOperationLaneCoordinator::openLockDescriptor(const std::filesystem::path& file) const {
    const std::string path = file.string();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) throw DesktopOperationLaneError::systemCall("open", path, errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        int error = errno;
        ::close(fd);
        throw DesktopOperationLaneError::systemCall("inspect", path, error);
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || status.st_nlink != 1) {
        ::close(fd);
        throw DesktopOperationLaneError::unsafeLockFile(path);
    }
    if (::fchmod(fd, 0600) != 0) {
        int error = errno;
        ::close(fd);
        throw DesktopOperationLaneError::systemCall("secure", path, error);
    }
    return fd;
}

// Polls a non-blocking lock until it is taken; the caller closes `fd` on failure.
int DesktopOperationLaneCoordinator::lockPolled(int fd, int mode, const std::string& path, Clock::time_point deadline,
                                                std::stop_token stop) {
    for (;;) {
        if (::flock(fd, mode | LOCK_NB) == 0) {
            checkDeadline(deadline, path, stop);
            return fd;
        }
        int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) throw DesktopOperationLaneError::systemCall("flock", path, error);
        if (stop.stop_requested()) throw LaneCancelled();
        if (!(options_.now() < deadline)) throw LaneTimeout(path);
        options_.retrySleep();
    }
}

std::vector<int> DesktopOperationLaneCoordinator::acquire(const std::vector<Claim>& claims, Clock::time_point deadline,
                                                          std::stop_token stop) {
    std::vector<int> held;
    int turnstile = -1, lock = -1;
    bool turnstileLocked = false, lockLocked = false;
    try {
        prepareRoot();
        if (stop.stop_requested()) throw LaneCancelled();
        for (const auto& claim : claims) {
            const auto turnstilePath = options_.root / turnstileName(claim.fileName);
            turnstile = openLockDescriptor(turnstilePath);
            lockPolled(turnstile, LOCK_EX, turnstilePath.string(), deadline, stop);
            turnstileLocked = true;
            const auto lockPath = options_.root / claim.fileName;
            lock = openLockDescriptor(lockPath);
            lockPolled(lock, claim.access == DesktopOperationAccess::Read ? LOCK_SH : LOCK_EX, lockPath.string(), deadline, stop);
            lockLocked = true;
            held.push_back(lock);
            lock = -1;
            lockLocked = false;
            closeQuietly(turnstile, true);
            turnstile = -1;
            turnstileLocked = false;
            if (stop.stop_requested()) throw LaneCancelled();
        }
        if (stop.stop_requested()) throw LaneCancelled();
        return held;
    } catch (...) {
        closeQuietly(lock, lockLocked);
        closeQuietly(turnstile, turnstileLocked);
        for (auto it = held.rbegin(); it != held.rend(); ++it) closeQuietly(*it, true);
        throw;
    }
}

}  // namespace glimmet
