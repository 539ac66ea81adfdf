#include "GlimmetAutomationKit/core/OperationLanes.h"

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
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

DesktopOperationLaneCoordinator::HeldLanes::HeldLanes(std::vector<int> descriptors) : descriptors_(std::move(descriptors)) {}

DesktopOperationLaneCoordinator::HeldLanes::HeldLanes(HeldLanes&& other) noexcept : descriptors_(std::move(other.descriptors_)) {
    other.descriptors_.clear();
}

DesktopOperationLaneCoordinator::HeldLanes::~HeldLanes() {
    for (auto it = descriptors_.rbegin(); it != descriptors_.rend(); ++it) closeQuietly(*it, true);
}

DesktopOperationLaneCoordinator::NestingMark::NestingMark(std::string domain) : domain_(std::move(domain)) {
    activeCoordinationDomains.insert(domain_);
}

DesktopOperationLaneCoordinator::NestingMark::~NestingMark() { activeCoordinationDomains.erase(domain_); }

void DesktopOperationLaneCoordinator::checkNotNested() const {
    if (activeCoordinationDomains.contains(domain_)) throw DesktopOperationLaneError::nestedAcquisition(domain_);
}

DesktopOperationLaneCoordinator::HeldLanes DesktopOperationLaneCoordinator::wait(Acquisition& acquisition, std::stop_token stop) const {
    for (;;) {
        if (auto held = acquisition.poll(stop)) return std::move(*held);
        options_.retrySleep();
    }
}

void DesktopOperationLaneCoordinator::checkDeadline(Clock::time_point deadline, const std::string& path, std::stop_token stop) const {
    if (stop.stop_requested()) throw LaneCancelled();
    if (options_.now() < deadline) return;
    throw LaneTimeout(path);
}

DesktopOperationLaneCoordinator::Acquisition::Acquisition(const DesktopOperationLaneCoordinator& coordinator,
                                                          const DesktopOperationScope& scope, DesktopOperationAccess access)
    : coordinator_(&coordinator),
      claims_(claims(scope, access)),
      deadline_(coordinator.options_.now() + coordinator.options_.lockWait),
      lastPath_((coordinator.options_.root / claims_.back().fileName).string()) {}

DesktopOperationLaneCoordinator::Acquisition::Acquisition(Acquisition&& other) noexcept
    : coordinator_(other.coordinator_),
      claims_(std::move(other.claims_)),
      deadline_(other.deadline_),
      lastPath_(std::move(other.lastPath_)),
      prepared_(other.prepared_),
      ended_(std::exchange(other.ended_, true)),
      next_(other.next_),
      turnstile_(std::exchange(other.turnstile_, -1)),
      turnstileLocked_(std::exchange(other.turnstileLocked_, false)),
      lock_(std::exchange(other.lock_, -1)),
      held_(std::move(other.held_)) {
    other.held_.clear();
}

DesktopOperationLaneCoordinator::Acquisition::~Acquisition() { releaseAll(); }

void DesktopOperationLaneCoordinator::Acquisition::releaseAll() {
    closeQuietly(std::exchange(lock_, -1), false);
    closeQuietly(std::exchange(turnstile_, -1), std::exchange(turnstileLocked_, false));
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) closeQuietly(*it, true);
    held_.clear();
}

std::optional<DesktopOperationLaneCoordinator::HeldLanes> DesktopOperationLaneCoordinator::Acquisition::poll(std::stop_token stop) {
    try {
        return step(stop);
    } catch (...) {
        releaseAll();
        ended_ = true;
        throw;
    }
}

// One non-blocking lock attempt: true when taken, false when another holds it and time is left.
bool DesktopOperationLaneCoordinator::Acquisition::attempt(int fd, int mode, const std::string& path, std::stop_token stop) const {
    if (::flock(fd, mode | LOCK_NB) == 0) {
        coordinator_->checkDeadline(deadline_, path, stop);
        return true;
    }
    int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) throw DesktopOperationLaneError::systemCall("flock", path, error);
    if (stop.stop_requested()) throw LaneCancelled();
    if (!(coordinator_->options_.now() < deadline_)) throw LaneTimeout(path);
    return false;
}

std::optional<DesktopOperationLaneCoordinator::HeldLanes> DesktopOperationLaneCoordinator::Acquisition::step(std::stop_token stop) {
    const auto& root = coordinator_->options_.root;
    if (ended_) throw std::logic_error("This lane acquisition has already ended.");
    if (!prepared_) {
        coordinator_->checkDeadline(deadline_, lastPath_, stop);
        coordinator_->prepareRoot();
        if (stop.stop_requested()) throw LaneCancelled();
        prepared_ = true;
    }
    for (; next_ < claims_.size(); ++next_) {
        const auto& claim = claims_[next_];
        // Turnstile first, so a waiting writer is not overtaken by readers that come later.
        if (!turnstileLocked_) {
            const auto turnstilePath = root / turnstileName(claim.fileName);
            if (turnstile_ < 0) turnstile_ = coordinator_->openLockDescriptor(turnstilePath);
            if (!attempt(turnstile_, LOCK_EX, turnstilePath.string(), stop)) return std::nullopt;
            turnstileLocked_ = true;
        }
        const auto lockPath = root / claim.fileName;
        if (lock_ < 0) lock_ = coordinator_->openLockDescriptor(lockPath);
        if (!attempt(lock_, claim.access == DesktopOperationAccess::Read ? LOCK_SH : LOCK_EX, lockPath.string(), stop))
            return std::nullopt;
        held_.push_back(std::exchange(lock_, -1));
        closeQuietly(std::exchange(turnstile_, -1), std::exchange(turnstileLocked_, false));
        if (stop.stop_requested()) throw LaneCancelled();
    }
    coordinator_->checkDeadline(deadline_, lastPath_, stop);
    ended_ = true;
    return HeldLanes(std::exchange(held_, {}));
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

}  // namespace glimmet
