#pragma once
// Background media imports kept in bounds: imports are admitted one by one, in order, at most four
// at a time; at termination the queue stops admitting, ends the download processes and waits a short
// while for the imports under way, logging those it abandons. The download processes of remote
// imports are started through RemoteImportProcesses, which refuses new ones while the editor quits.

#include "platform/process/process.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

namespace klavora::editor {

class MediaImportQueue {
public:
    static constexpr std::size_t kMaximumRunning = 4;
    // One import: it calls `done` (from any thread, once) when it has ended, whatever the outcome.
    using Work = std::function<void(std::function<void()> done)>;

    static MediaImportQueue& shared();

    // Appends the import and starts what may start; the import itself records what it achieved.
    void enqueue(Work work);
    std::size_t pendingCount() const;
    std::size_t runningCount() const;
    bool isClosed() const;
    // Closes the queue, ends every download process and waits up to `timeoutSeconds` for the running
    // imports; those still running are logged and left alone, and pending ones stay pending.
    void drainForTermination(double timeoutSeconds);
    // A termination called off: downloads may start again and pending imports start.
    void reopen();

private:
    void pump(std::unique_lock<std::mutex>& lock);
    void finished(std::uint64_t id);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<std::uint64_t, Work>> pending_;
    std::map<std::uint64_t, bool> running_;
    std::uint64_t nextId_ = 1;
    bool closed_ = false;
};

namespace RemoteImportProcesses {

class ShuttingDown : public std::runtime_error {
public:
    ShuttingDown() : std::runtime_error("the editor is quitting") {}
};

// Starts the download process (leading a process group of its own) and registers it; throws
// ShuttingDown while the editor quits, or the spawn's error (nothing registered).
platform::process::Child launch(platform::process::SpawnOptions options);
bool isShuttingDown();
void forget(pid_t pid);
// Refuses new launches from now on and ends every registered process that still runs.
void terminateAll();
// Accepts launches again.
void reopen();

}  // namespace RemoteImportProcesses

}  // namespace klavora::editor
