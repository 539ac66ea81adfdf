#pragma once
// The editor's side of the client leases: the main application keeps one lease file per process
// in <runtime>/clients and holds client-lifecycle.lock while it changes them. The editor only
// ever tries that lock without waiting, scans the leases (removing stale ones) and, when no
// client is left, keeps the lock until it exits so no client can lease a dying editor.

#include <filesystem>
#include <optional>

namespace klavora::editor {

class LifecycleLock {
public:
    // Non-blocking; none when the file cannot be opened or another holder has it.
    static std::optional<LifecycleLock> tryTake(const std::filesystem::path& runtimeDirectory);
    LifecycleLock(LifecycleLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    LifecycleLock& operator=(LifecycleLock&&) = delete;
    ~LifecycleLock();
    // Keeps the lock for the rest of the process (released by releaseHeldLifecycleLock).
    void holdUntilExit();

private:
    explicit LifecycleLock(int fd) : fd_(fd) {}
    int fd_;
};

namespace EditorClientLeases {
// True when a lease names a live process (EPERM counts as alive); stale leases are deleted,
// names that are not process ids are left alone. A missing folder is no client; an unreadable
// one counts as a client, so it never ends the editor.
bool anyClientAlive(const std::filesystem::path& clientsDirectory);
// The last-window decision: true (and the lock kept) when no client holds a lease.
bool claimOrphanTermination(const std::filesystem::path& runtimeDirectory);
void releaseHeldLifecycleLock();
bool holdsLifecycleLock();
}  // namespace EditorClientLeases

}  // namespace klavora::editor
