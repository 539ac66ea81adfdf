#include "GlimmetAutomationKit/clipboard/ClipboardPasteTransactionGate.h"

#include "GlimmetAutomationKit/core/OperationLanes.h"
#include "platform/desktop/ProcProcessTable.h"
#include "platform/folders/folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace glimmet {
namespace {

namespace fs = std::filesystem;
using O = DesktopActionOutcome;
using Gate = ClipboardPasteTransactionGate;

bool gateActive = false;  // main thread only

const char* kPrefix = "Clipboard paste transaction lock failed during ";

DesktopActionFailure timeout(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(O::Route::Local, O::RefusalReason::TargetUnavailable,
                                                    Gate::GateError::lockTimeout(path).what(), std::nullopt, std::nullopt,
                                                    std::string("timeout"));
}

// The lock's folder: made 0700 where missing; an existing one must be the user's own real
// folder without group or other write permission (its mode is left as it is).
void prepareLockDirectory(const fs::path& lockPath) {
    const fs::path directory = lockPath.parent_path().lexically_normal();
    fs::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            throw Gate::GateError::fileSystem("prepare", directory.string(), std::strerror(errno));
    }
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0) throw Gate::GateError::systemCall("inspect", directory.string(), errno);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw Gate::GateError::unsafeDirectory(directory.string());
}

}  // namespace

std::string Gate::defaultLockPath() {
    fs::path support = platform::folders::application_support().value_or((physicalHomeDirectory() / ".local" / "share").string());
    return (support / "Glimmet" / "clipboard-paste-transaction.lock").lexically_normal().string();
}

Gate::GateError Gate::GateError::fileSystem(const std::string& operation, const std::string& path, const std::string& message) {
    return {Kind::FileSystem, kPrefix + operation + " at " + path + ": " + message};
}
Gate::GateError Gate::GateError::systemCall(const std::string& operation, const std::string& path, int code) {
    return {Kind::SystemCall, kPrefix + operation + " at " + path + ": " + std::strerror(code)};
}
Gate::GateError Gate::GateError::unsafeDirectory(const std::string& path) {
    return {Kind::UnsafeDirectory, "Clipboard paste transaction lock directory is unsafe: " + path};
}
Gate::GateError Gate::GateError::unsafeLockFile(const std::string& path) {
    return {Kind::UnsafeLockFile, "Clipboard paste transaction lock is not a regular file owned by the current user: " + path};
}
Gate::GateError Gate::GateError::lockTimeout(const std::string& path) {
    return {Kind::LockTimeout, "Timed out waiting for the exclusive clipboard paste transaction lock at " + path + "."};
}

Gate::Turn::~Turn() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    gateActive = false;
}

Gate::Entry::Entry(Options options) : options_(std::move(options)), deadline_(options_.now() + options_.lockWait) {}

Gate::Entry::Entry(Entry&& other) noexcept
    : options_(std::move(other.options_)), deadline_(other.deadline_), standardizedPath_(std::move(other.standardizedPath_)),
      fd_(std::exchange(other.fd_, -1)), active_(std::exchange(other.active_, false)) {}

Gate::Entry::~Entry() { release(); }

void Gate::Entry::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (active_) gateActive = false;
    active_ = false;
}

std::optional<Gate::Turn> Gate::Entry::poll() {
    if (!active_) {
        // Another call of this process holds the gate: wait on the flag without touching the file.
        if (gateActive) {
            if (options_.now() < deadline_) return std::nullopt;
            throw timeout(options_.lockPath);
        }
        if (options_.now() >= deadline_) throw timeout(options_.lockPath);
        gateActive = active_ = true;
        try {
            const fs::path path = fs::absolute(options_.lockPath).lexically_normal();
            standardizedPath_ = path.string();
            prepareLockDirectory(path);
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
            if (fd_ < 0) throw GateError::systemCall("open", standardizedPath_, errno);
            struct stat status {};
            if (::fstat(fd_, &status) != 0) throw GateError::systemCall("inspect", standardizedPath_, errno);
            if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) throw GateError::unsafeLockFile(standardizedPath_);
            if (::fchmod(fd_, 0600) != 0) throw GateError::systemCall("secure", standardizedPath_, errno);
        } catch (...) {
            release();
            throw;
        }
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        if (error != EWOULDBLOCK && error != EINTR) {
            release();
            throw GateError::systemCall("flock", standardizedPath_, error);
        }
        if (options_.now() < deadline_) return std::nullopt;
        release();
        throw timeout(standardizedPath_);
    }
    if (options_.now() >= deadline_) {
        ::flock(fd_, LOCK_UN);
        release();
        throw timeout(standardizedPath_);
    }
    active_ = false;  // the turn clears the flag
    return Turn(std::exchange(fd_, -1));
}

void Gate::sleepRetry() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool Gate::isActive() { return gateActive; }

int Gate::cappedRestoreDelayMilliseconds(int milliseconds) {
    return std::clamp(milliseconds, 0, maximumRestoreDelayMilliseconds);
}

void Gate::waitForPasteConsumption(int milliseconds) {
    if (milliseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, maximumRestoreDelayMilliseconds)));
}

std::optional<std::uint64_t> Gate::processStartIdentity(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    platform::desktop::ProcProcessTable processes;
    return processes.start_identity(pid);
}

std::optional<ClipboardPasteOutcomeError::Kind> ClipboardPasteOutcomeError::kindFrom(const std::string& raw) {
    if (raw == "indeterminate") return Kind::Indeterminate;
    if (raw == "unverified") return Kind::Unverified;
    return std::nullopt;
}

namespace {

std::string outcomeDescription(ClipboardPasteOutcomeError::Kind kind, const std::optional<std::string>& cause, bool attempted,
                               const std::optional<std::string>& restoreError, std::optional<ClipboardTemporaryCleanupStatus> status) {
    // The paste key of this system is Ctrl+V.
    std::string text = kind == ClipboardPasteOutcomeError::Kind::Unverified
                           ? "Background paste delivery could not be verified: Ctrl+V may have pasted; do not retry this paste."
                           : "Paste outcome is indeterminate: Ctrl+V may have pasted; do not retry this paste.";
    if (cause) text += " Delivery detail: " + *cause;
    if (restoreError)
        text += " Clipboard restoration failed: " + *restoreError;
    else if (status == ClipboardTemporaryCleanupStatus::NotNeeded)
        text += " The clipboard was not changed by this transaction.";
    else if (status == ClipboardTemporaryCleanupStatus::PreservedNewerContents)
        text += " A newer clipboard update was preserved; the prior contents were not restored.";
    else if (attempted)
        text += " The prior clipboard state was restored before the transaction lock was released.";
    else
        text += " The clipboard was not changed by this transaction.";
    return text + " Observe the target before taking another action.";
}

}  // namespace

ClipboardPasteOutcomeError::ClipboardPasteOutcomeError(Kind kind, std::optional<std::string> causeDescription, bool clipboardRestoreAttempted,
                                                       std::optional<std::string> clipboardRestoreErrorDescription,
                                                       std::optional<pid_t> targetProcessIdentifier,
                                                       std::optional<ClipboardTemporaryCleanupStatus> clipboardCleanupStatus)
    : std::runtime_error(outcomeDescription(kind, causeDescription, clipboardRestoreAttempted, clipboardRestoreErrorDescription,
                                            clipboardCleanupStatus)),
      kind(kind), causeDescription(std::move(causeDescription)), clipboardRestoreAttempted(clipboardRestoreAttempted),
      clipboardRestoreErrorDescription(std::move(clipboardRestoreErrorDescription)), targetProcessIdentifier(targetProcessIdentifier),
      clipboardCleanupStatus(clipboardCleanupStatus) {}

std::optional<bool> ClipboardPasteOutcomeError::clipboardRestoreSucceeded() const {
    if (clipboardRestoreErrorDescription) return false;
    if (clipboardCleanupStatus == ClipboardTemporaryCleanupStatus::Restored) return true;
    if (clipboardCleanupStatus == ClipboardTemporaryCleanupStatus::PreservedNewerContents) return false;
    if (clipboardCleanupStatus == ClipboardTemporaryCleanupStatus::NotNeeded) return std::nullopt;
    if (clipboardRestoreAttempted) return true;
    return std::nullopt;
}

}  // namespace glimmet
