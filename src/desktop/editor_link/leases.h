#pragma once
// Client leases and the lifecycle lock shared with the editor: one lease file per main-application
// process in <runtime>/clients, and client-lifecycle.lock held (waiting as long as needed) around
// every start, lease change and stop, so no editor quits between a client's check and its lease.

#include <filesystem>
#include <optional>

namespace klavora::editor {

namespace stdfs = std::filesystem;

class ClientLifecycleLock {
public:
    // Creates the runtime folder and waits for the exclusive lock; AppError on failure.
    static ClientLifecycleLock acquire(const stdfs::path& runtime_dir);
    ClientLifecycleLock(ClientLifecycleLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ClientLifecycleLock& operator=(ClientLifecycleLock&&) = delete;
    ~ClientLifecycleLock();

private:
    explicit ClientLifecycleLock(int fd) : fd_(fd) {}
    int fd_;
};

stdfs::path client_lease_path(const stdfs::path& runtime_dir);

// A lease written but not yet confirmed: dropping it removes the file only when this registration
// created it.
class PendingClientLease {
public:
    static PendingClientLease register_lease(const stdfs::path& runtime_dir);  // AppError on I/O
    PendingClientLease(PendingClientLease&& other) noexcept;
    PendingClientLease& operator=(PendingClientLease&&) = delete;
    ~PendingClientLease();
    void commit() { remove_on_drop_ = false; }

private:
    PendingClientLease(stdfs::path path, bool remove_on_drop) : path_(std::move(path)), remove_on_drop_(remove_on_drop) {}
    stdfs::path path_;
    bool remove_on_drop_;
};

void release_client_lease_locked(const stdfs::path& runtime_dir);
bool other_live_client_exists_locked(const stdfs::path& runtime_dir);

}  // namespace klavora::editor
