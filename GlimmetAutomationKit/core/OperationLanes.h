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
#include <optional>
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
    struct Claim {
        std::string fileName;
        DesktopOperationAccess access;
    };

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

    // The locks of one operation, released in reverse order when this is destroyed.
    class HeldLanes {
    public:
        explicit HeldLanes(std::vector<int> descriptors);
        HeldLanes(HeldLanes&& other) noexcept;
        HeldLanes& operator=(HeldLanes&&) = delete;
        ~HeldLanes();

    private:
        std::vector<int> descriptors_;
    };

    // One operation's way to its lanes, with its deadline fixed at creation. Each `poll` takes
    // every lock it can without waiting and never sleeps, so an event loop can poll between its
    // other work; locks taken so far stay held between polls (turnstiles keep the place in line)
    // and are released when the acquisition ends without the lanes.
    class Acquisition {
    public:
        Acquisition(const DesktopOperationLaneCoordinator& coordinator, const DesktopOperationScope& scope,
                    DesktopOperationAccess access);
        Acquisition(Acquisition&&) noexcept;
        Acquisition& operator=(Acquisition&&) = delete;
        ~Acquisition();
        // The lanes, or nothing while a lock is taken and the deadline not reached. Throws
        // LaneTimeout once the deadline has passed, LaneCancelled when `stop` was requested, and
        // DesktopOperationLaneError for unusable lock files; everything taken is released first.
        std::optional<HeldLanes> poll(std::stop_token stop = {});

    private:
        const DesktopOperationLaneCoordinator* coordinator_;
        std::vector<Claim> claims_;
        Clock::time_point deadline_;
        std::string lastPath_;
        bool prepared_ = false;
        bool ended_ = false;  // the lanes were handed out or the acquisition failed
        std::size_t next_ = 0;  // the claim being taken
        int turnstile_ = -1;
        bool turnstileLocked_ = false;
        int lock_ = -1;
        std::vector<int> held_;
        std::optional<HeldLanes> step(std::stop_token stop);
        bool attempt(int fd, int mode, const std::string& path, std::stop_token stop) const;
        void releaseAll();
    };

    // Runs `operation` while holding the scope's lanes; throws DesktopOperationLaneError,
    // LaneTimeout, LaneCancelled, or what the operation throws (after the release). A thread that
    // holds this coordinator's lanes through `run` may not call it again.
    template <class Operation>
    auto run(const DesktopOperationScope& scope, DesktopOperationAccess access, Operation&& operation, std::stop_token stop = {}) {
        checkNotNested();
        Acquisition acquisition(*this, scope, access);
        HeldLanes held = wait(acquisition, stop);
        NestingMark mark(domain_);
        return operation();
    }

    static std::string processFileName(const ApplicationProcessIdentity& identity);
    static std::string windowFileName(const WindowMutationIdentity& identity);

private:
    // Marks this thread as holding the domain's lanes for the rest of a `run`.
    class NestingMark {
    public:
        explicit NestingMark(std::string domain);
        NestingMark(const NestingMark&) = delete;
        NestingMark& operator=(const NestingMark&) = delete;
        ~NestingMark();

    private:
        std::string domain_;
    };

    static std::vector<Claim> claims(const DesktopOperationScope& scope, DesktopOperationAccess access);
    void checkNotNested() const;
    // Polls until the lanes are taken, pausing `retrySleep` between attempts.
    HeldLanes wait(Acquisition& acquisition, std::stop_token stop) const;
    void checkDeadline(Clock::time_point deadline, const std::string& path, std::stop_token stop) const;
    void prepareRoot() const;
    int openLockDescriptor(const std::filesystem::path& file) const;

    Options options_;
    std::string domain_;
};

}  // namespace glimmet
