#pragma once
// One lock per git worktree, so that the git operations that change a worktree run one at a
// time. The lock is keyed by the worktree's canonical top-level folder: every way of naming the
// same worktree meets the same lock, while different worktrees never block each other.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace klavora::runtime {
class Runtime;
}

namespace klavora::git_mutation {

// True when git must not be run for the folder.
using GitUnavailable = std::function<bool(const std::filesystem::path&)>;

class WorktreeLock;

// Holds a worktree's lock; releasing (destroying) it hands the lock to the next waiter.
class Guard {
public:
    Guard() = default;
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();

    bool owns() const { return lock_ != nullptr; }
    void release();

private:
    friend class WorktreeLock;
    explicit Guard(std::shared_ptr<WorktreeLock> lock) : lock_(std::move(lock)) {}
    std::shared_ptr<WorktreeLock> lock_;
};

// A fair lock without data: waiters are served in arrival order, and waiting asynchronously
// occupies no thread.
class WorktreeLock : public std::enable_shared_from_this<WorktreeLock> {
public:
    // Calls `then` with the guard once every earlier holder and waiter is done: at once on this
    // thread when the lock is free, otherwise on the thread that releases the lock before it.
    void lock_async(std::function<void(Guard)> then);
    // Blocks the calling thread until the lock is taken.
    Guard lock();

private:
    friend class Guard;
    void unlock();

    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::function<void(Guard)>> waiters_;
};

// The canonical form of the folder, or the folder unchanged when it cannot be canonicalised.
std::filesystem::path fallback_key(const std::string& folder);
// The canonical top-level folder of the worktree holding `folder` (git rev-parse --show-toplevel,
// 10 seconds), else `fallback_key`. Blocking; git is not run when `git_unavailable` says so.
std::filesystem::path canonical_worktree_key(const std::string& folder, const GitUnavailable& git_unavailable = {});
// The key's live lock, or a new one registered for it. Entries nobody holds or waits for any more
// are dropped first.
std::shared_ptr<WorktreeLock> lock_for_key(const std::filesystem::path& key);
// How many keys the table holds (live ones, and dead ones not yet pruned).
std::size_t registered_keys();

// Computes the key on the runtime's blocking pool, waits for the lock without holding a thread,
// then runs `then` with the guard on the blocking pool. When the key cannot be computed,
// `failed` gets "resolve Git worktree lock: {cause}" and `then` never runs.
void acquire(runtime::Runtime& runtime, std::string folder, std::function<void(Guard)> then,
             std::function<void(const std::string& error)> failed, GitUnavailable git_unavailable = {});
// For code already on a blocking thread: computes the key and waits for the lock.
Guard acquire_blocking(const std::string& folder, const GitUnavailable& git_unavailable = {});

}  // namespace klavora::git_mutation
