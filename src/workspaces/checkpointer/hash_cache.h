#pragma once
// Blob ids of workspace files, remembered by their status signature so that unchanged files are
// not hashed again by the next restore.

#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/runner.h"

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::checkpointer::snapshot {

struct CacheKey {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::int64_t ctime_sec = 0;
    std::int64_t ctime_nsec = 0;
    bool filters = false;
    auto operator<=>(const CacheKey&) const = default;
};

using VolumeTable = std::map<std::uint64_t, Volume>;

class HashCache {
public:
    // Never fails: a missing or corrupt file gives an empty cache.
    static HashCache load(const std::filesystem::path& file);
    // Writes this run's entries through a temporary file and a rename. Never fails.
    void save() const;

    // The key of a regular file on a volume whose times the cache trusts.
    std::optional<CacheKey> key(const std::filesystem::path& workspace, const std::string& path, bool filters);
    // Blob id per path, in order; nullopt where the file cannot be hashed.
    std::vector<std::optional<std::string>> hashes(const runner::Git& git, const std::filesystem::path& workspace,
                                                   const std::vector<std::string>& paths, bool filters);

    VolumeTable& volumes() { return volumes_; }
    const std::map<CacheKey, std::string>& loaded_entries() const { return loaded_; }
    const std::map<CacheKey, std::string>& run_entries() const { return run_; }
    void learn(const CacheKey& key, std::string oid) { run_[key] = std::move(oid); }

private:
    std::filesystem::path file_;
    std::map<CacheKey, std::string> loaded_;
    std::map<CacheKey, std::string> run_;
    VolumeTable volumes_;
};

// `git hash-object --stdin-paths` for files relative to `base` (absolute paths with base "/").
std::vector<std::optional<std::string>> hash_regular_files(const runner::Git& git, const std::filesystem::path& base,
                                                           const std::vector<std::string>& paths, bool filters);

}  // namespace klavora::checkpointer::snapshot
