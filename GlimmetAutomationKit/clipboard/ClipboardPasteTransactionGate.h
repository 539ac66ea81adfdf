#pragma once
// Paste transactions (temporary payload, paste keystroke, wait, restore) must never overlap, in
// this process or between processes of the user, or one would restore over the other's payload.
// The gate serialises them: a flag for this process and an exclusive advisory lock on a per-user
// lock file. Waiting is by polling, bounded by a deadline: `Entry::poll` makes one attempt and the
// caller pauses between attempts (a blocking sleep, or a suspended coroutine in the helper).

#include "GlimmetAutomationKit/clipboard/ClipboardTemporaryWrite.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace glimmet {

class ClipboardPasteTransactionGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int maximumRestoreDelayMilliseconds = 10000;
    static constexpr int defaultRestoreDelayMilliseconds = 250;
    // <application support>/Glimmet/clipboard-paste-transaction.lock
    static std::string defaultLockPath();

    class GateError : public std::runtime_error {
    public:
        enum class Kind { FileSystem, SystemCall, UnsafeDirectory, UnsafeLockFile, LockTimeout };
        static GateError fileSystem(const std::string& operation, const std::string& path, const std::string& message);
        static GateError systemCall(const std::string& operation, const std::string& path, int code);
        static GateError unsafeDirectory(const std::string& path);
        static GateError unsafeLockFile(const std::string& path);
        static GateError lockTimeout(const std::string& path);
        Kind kind;

    private:
        GateError(Kind kind, const std::string& description) : std::runtime_error(description), kind(kind) {}
    };

    struct Options {
        std::string lockPath = defaultLockPath();
        std::chrono::milliseconds lockWait{15000};
        std::function<Clock::time_point()> now = &Clock::now;
    };

    // The gate while held: released (unlocked, closed, the flag cleared) when destroyed.
    class Turn {
    public:
        explicit Turn(int fd) : fd_(fd) {}
        Turn(Turn&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn();

    private:
        int fd_;
    };

    // One call's way to the gate, with its deadline fixed at creation.
    class Entry {
    public:
        explicit Entry(Options options);
        Entry(Entry&&) noexcept;
        Entry& operator=(Entry&&) = delete;
        ~Entry();
        // One attempt: the turn, or nothing while the gate is taken and the deadline not reached.
        // Throws GateError, and the DesktopActionFailure time-out once the deadline has passed.
        std::optional<Turn> poll();

    private:
        Options options_;
        Clock::time_point deadline_;
        std::string standardizedPath_;
        int fd_ = -1;
        bool active_ = false;  // this entry set the process flag
        void release();
    };

    // Runs `operation` holding the gate; `retrySleep` pauses between attempts and may throw to end
    // the wait (cancellation).
    template <class Operation>
    static auto withExclusiveTransaction(Operation&& operation, Options options = {}, const std::function<void()>& retrySleep = {}) {
        Entry entry(std::move(options));
        for (;;) {
            if (auto turn = entry.poll()) return operation();
            if (retrySleep)
                retrySleep();
            else
                sleepRetry();
        }
    }

    // Blocks for the capped delay (nothing for zero or less).
    static void waitForPasteConsumption(int milliseconds);
    static int cappedRestoreDelayMilliseconds(int milliseconds);
    static std::optional<std::uint64_t> processStartIdentity(pid_t pid);
    static bool isActive();

private:
    static void sleepRetry();
};

// A paste keystroke was sent but its effect cannot be proven.
class ClipboardPasteOutcomeError : public std::runtime_error {
public:
    enum class Kind { Indeterminate, Unverified };
    static std::string rawValue(Kind kind) { return kind == Kind::Indeterminate ? "indeterminate" : "unverified"; }
    static std::optional<Kind> kindFrom(const std::string& raw);

    ClipboardPasteOutcomeError(Kind kind, std::optional<std::string> causeDescription, bool clipboardRestoreAttempted,
                               std::optional<std::string> clipboardRestoreErrorDescription, std::optional<pid_t> targetProcessIdentifier,
                               std::optional<ClipboardTemporaryCleanupStatus> clipboardCleanupStatus);
    std::optional<bool> clipboardRestoreSucceeded() const;

    Kind kind;
    std::optional<std::string> causeDescription;
    bool clipboardRestoreAttempted;
    std::optional<std::string> clipboardRestoreErrorDescription;
    std::optional<pid_t> targetProcessIdentifier;
    std::optional<ClipboardTemporaryCleanupStatus> clipboardCleanupStatus;
};

}  // namespace glimmet
