#pragma once
// Desktop operations take turns across every process of the user and every thread of one
// process: before an operation runs, advisory locks are taken on lock files in a private per-user
// folder (one global file, one per process generation, one per window), shared for reads and
// exclusive for writes, each behind a turnstile so a waiting writer is not overtaken by readers.
// Waits are polled, bounded by a deadline and cancellable; a thread that holds lanes may not ask
// for them again.

#include "GlimmetAutomationKit/core/DesktopActionOutcome.h"
#include "GlimmetAutomationKit/core/OperationScope.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace glimmet {

// The effective user's home folder as the user database records it, else /var/empty.
std::filesystem::path physicalHomeDirectory();

// The lane's wait ran past its deadline; the operation never ran (a refusal before dispatch).
class LaneTimeout : public DesktopActionFailure {
public:
    explicit LaneTimeout(const std::string& path)
        : DesktopActionFailure(DesktopActionOutcome::refused(DesktopActionOutcome::Route::Local,
                                                             DesktopActionOutcome::RefusalReason::TargetUnavailable),
                               DesktopOperationLaneError::lockTimeout(path).what(), std::nullopt, std::nullopt, std::string(code)) {}
    static constexpr const char* code = "timeout";
};

class LaneCancelled : public std::runtime_error {
public:
    LaneCancelled() : std::runtime_error("The desktop operation was cancelled while waiting for its lane.") {}
};

class DesktopOperationLaneCoordinator {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::filesystem::path root;  // default: <physical home>/.glimmet
        std::chrono::milliseconds lockWait{15000};
        std::function<Clock::time_point()> now = &Clock::now;
        std::function<void()> retrySleep;  // default: 10 ms; may throw to end the wait
    };

    DesktopOperationLaneCoordinator();
    explicit DesktopOperationLaneCoordinator(Options options);
    static DesktopOperationLaneCoordinator& shared();

    const std::string& coordinationDomain() const { return domain_; }

    // Runs `operation` while holding the scope's lanes; throws DesktopOperationLaneError,
    // LaneTimeout, LaneCancelled, or what the operation throws (after the release).
    template <class Operation>
    auto run(const DesktopOperationScope& scope, DesktopOperationAccess access, Operation&& operation, std::stop_token stop = {}) {
        Held held = acquireFor(scope, access, stop);
        return operation();
    }

    static std::string processFileName(const ApplicationProcessIdentity& identity);
    static std::string windowFileName(const WindowMutationIdentity& identity);

private:
    struct Claim {
        std::string fileName;
        DesktopOperationAccess access;
    };
    // The locks of one run, released in reverse order, and the nesting mark, cleared on destruction.
    class Held {
    public:
        Held(std::vector<int> descriptors, std::string domain);
        Held(Held&& other) noexcept;
        ~Held();

    private:
        std::vector<int> descriptors_;
        std::string domain_;
    };

    static std::vector<Claim> claims(const DesktopOperationScope& scope, DesktopOperationAccess access);
    Held acquireFor(const DesktopOperationScope& scope, DesktopOperationAccess access, std::stop_token stop);
    std::vector<int> acquire(const std::vector<Claim>& claims, Clock::time_point deadline, std::stop_token stop);
    void checkDeadline(Clock::time_point deadline, const std::string& path, std::stop_token stop) const;
    void prepareRoot() const;
    int openLockDescriptor(const std::filesystem::path& file) const;
    int lockPolled(int fd, int mode, const std::string& path, Clock::time_point deadline, std::stop_token stop);

    Options options_;
    std::string domain_;
};

}  // namespace glimmet
