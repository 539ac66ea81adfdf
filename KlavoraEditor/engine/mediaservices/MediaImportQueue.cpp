#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <signal.h>

#include <chrono>
#include <vector>

namespace klavora::editor {

MediaImportQueue& MediaImportQueue::shared() {
    static MediaImportQueue queue;
    return queue;
}

void MediaImportQueue::enqueue(Work work) {
    std::unique_lock lock(mutex_);
    pending_.emplace_back(nextId_++, std::move(work));
    pump(lock);
}

std::size_t MediaImportQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

std::size_t MediaImportQueue::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_.size();
}

bool MediaImportQueue::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void MediaImportQueue::pump(std::unique_lock<std::mutex>& lock) {
    while (!closed_ && running_.size() < kMaximumRunning && !pending_.empty()) {
        auto [id, work] = std::move(pending_.front());
        pending_.pop_front();
        running_[id] = true;
        // The import starts without the lock: it may finish (and pump) before returning.
        lock.unlock();
        try {
            work([this, id] { finished(id); });
        } catch (...) {
            finished(id);  // an import that fails to start has ended
        }
        lock.lock();
    }
}

void MediaImportQueue::finished(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    if (running_.erase(id) == 0) return;  // `done` called twice
    changed_.notify_all();
    pump(lock);
}

void MediaImportQueue::drainForTermination(double timeoutSeconds) {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    RemoteImportProcesses::terminateAll();
    std::unique_lock lock(mutex_);
    if (running_.empty()) return;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    changed_.wait_until(lock, deadline, [this] { return running_.empty(); });
    if (!running_.empty())
        EditorLog::error("package", "termination: abandoning " + std::to_string(running_.size()) + " unfinished media import(s)");
}

void MediaImportQueue::reopen() {
    RemoteImportProcesses::reopen();
    std::unique_lock lock(mutex_);
    closed_ = false;
    pump(lock);
}

namespace RemoteImportProcesses {

namespace {

struct Registry {
    std::mutex mutex;
    bool shuttingDown = false;
    std::map<pid_t, platform::process::StartIdentity> processes;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

}  // namespace

platform::process::Child launch(platform::process::SpawnOptions options) {
    auto& r = registry();
    // Held across the start: a termination either sees the new process or has refused it already.
    std::lock_guard lock(r.mutex);
    if (r.shuttingDown) throw ShuttingDown();
    options.new_process_group = true;
    platform::process::Child child = platform::process::spawn(options);
    auto identity = platform::process::start_identity(child.pid());
    r.processes[child.pid()] = identity.value_or(platform::process::StartIdentity{child.pid(), 0, {}});
    return child;
}

bool isShuttingDown() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.shuttingDown;
}

void forget(pid_t pid) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.processes.erase(pid);
}

void terminateAll() {
    auto& r = registry();
    std::map<pid_t, platform::process::StartIdentity> taken;
    {
        std::lock_guard lock(r.mutex);
        r.shuttingDown = true;
        taken.swap(r.processes);
    }
    // Only a process that still leads its own group is signalled, so a reused pid is never hit.
    for (const auto& [pid, identity] : taken) platform::process::signal_group_if_leader(identity, SIGTERM);
}

void reopen() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.shuttingDown = false;
}

}  // namespace RemoteImportProcesses

}  // namespace klavora::editor
