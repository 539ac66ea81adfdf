#pragma once
// Restoring a checkpoint into its workspace: the working files, the staged state and HEAD.
// Files whose content no checkpoint holds are moved into the kept folder instead of being lost.

#include "src/workspaces/checkpointer/reading.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace klavora::checkpointer::snapshot {

// With `preflight` set, checks everything a restore needs and changes no working file, index or HEAD.
// Blocking; every failure is a result.
RestoreResult run_restore(const std::filesystem::path& workspace, std::string_view id, bool preflight);

// This restore's marker in the restores folder; removed when dropped.
class RestoreLock {
public:
    // Throws RestoreStop (Failed) when the lock cannot be taken.
    static RestoreLock acquire(const std::filesystem::path& restores);
    RestoreLock(RestoreLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    RestoreLock& operator=(RestoreLock&&) = delete;
    RestoreLock(const RestoreLock&) = delete;
    ~RestoreLock();
    const std::filesystem::path& path() const { return path_; }
    // Records a git child so that the restore counts as running while the child lives.
    void note_child(std::uint32_t pid) const;

private:
    explicit RestoreLock(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace klavora::checkpointer::snapshot
