#pragma once
// The file index of a workspace folder for fuzzy search: built with a gitignore-aware walk,
// at most 40,000 entries, kept for 15 seconds per folder, and dropped as soon as the file
// watcher sees a change under the folder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace klavora::file_search {

inline constexpr std::size_t kMaxEntries = 40000;
inline constexpr std::chrono::seconds kCacheLifetime{15};

struct IndexEntry {
    std::string name;      // the final component
    std::string rel_path;  // below the root, "/"-separated
    std::string abs_path;  // the root as given, joined with the relative path
    bool is_dir = false;   // the entry's own type: a link to a folder is not one
};

using IndexList = std::shared_ptr<const std::vector<IndexEntry>>;

// Throws AppError "fuzzy_search_files: not a directory: {root}".
IndexList build_index(const std::string& root);

class SearchIndex {
public:
    SearchIndex();
    // The root's list, from the cache while younger than 15 seconds, otherwise built now.
    IndexList get_or_build(const std::string& root) const;
    // Forgets the root's list and makes lists being built right now uncacheable.
    void invalidate(const std::string& root) const;
    std::uint64_t generation() const { return generation_->load(); }

private:
    struct Cache {
        std::mutex mutex;
        std::map<std::filesystem::path, std::pair<std::chrono::steady_clock::time_point, IndexList>> entries;
    };
    std::shared_ptr<Cache> cache_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
};

}  // namespace klavora::file_search
