#pragma once
// Serialises every writer of a package: an in-process lock per key, then an exclusive flock on a
// lock file per key under the user's runtime folder, all taken in ascending key order. Dropping
// the lease releases everything.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class PackagePublicationLease {
public:
    using Path = std::filesystem::path;

    PackagePublicationLease(PackagePublicationLease&&) noexcept;
    PackagePublicationLease& operator=(PackagePublicationLease&&) noexcept;
    PackagePublicationLease(const PackagePublicationLease&) = delete;
    PackagePublicationLease& operator=(const PackagePublicationLease&) = delete;
    ~PackagePublicationLease();

    // Waits until every key is held. Raises PackageError for lock folder or lock file problems.
    static PackagePublicationLease acquire(const std::set<std::string>& keys);
    static PackagePublicationLease acquire(const std::vector<Path>& packages);
    // Never waits: none when another lease (here or in another process) holds a key.
    static std::optional<PackagePublicationLease> tryAcquire(const std::vector<Path>& packages);
    static std::optional<PackagePublicationLease> tryAcquire(const std::set<std::string>& keys);

    const std::set<std::string>& keys() const { return keys_; }
    bool held() const { return state_ != nullptr; }

    // The lock folder: <runtime folder>/klavora.editor.package-locks.
    static Path lockDirectory();
    // Number of registry entries (for tests: none may linger after all leases are gone).
    static std::size_t registeredKeyCount();

private:
    struct State;
    PackagePublicationLease(std::set<std::string> keys, std::unique_ptr<State> state);
    static std::optional<PackagePublicationLease> take(const std::set<std::string>& keys, bool wait);

    std::set<std::string> keys_;
    std::unique_ptr<State> state_;
};

}  // namespace klavora::editor
