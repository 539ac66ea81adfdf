#pragma once
// The recording library: every take of the recordings folder served page by page, searchable and
// filterable by collection, and the library details (display name and collection) the user edits,
// kept in ".library.json" inside each take folder.

#include "src/desktop/recording_takes/takes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::recording_takes {

// The library details of a take folder; empty details when there is no file. Throws AppError.
Json read_metadata(const stdfs::path& folder);
// The details, or empty ones on any failure.
Json library_metadata(const stdfs::path& folder);

class Library {
public:
    explicit Library(std::atomic<std::uint64_t>& generation) : generation_(generation) {}

    // The listing of the "library" operation over `root` (none: nothing listed).
    Json list(const std::optional<stdfs::path>& root, const std::optional<std::string>& leave_out, const Json& args);
    // Applies `name` and `collection` of the arguments to the take's details file. Throws AppError.
    void edit_metadata(const stdfs::path& folder, const Json& args);

private:
    struct Entry {
        std::string name, app, collection_search;
        std::optional<std::string> collection;
        Json summary;
    };
    struct Index {
        stdfs::path root;
        std::shared_ptr<const std::vector<Entry>> entries;
        std::vector<std::string> collections;
        std::chrono::steady_clock::time_point built;
        std::optional<std::pair<std::int64_t, std::int64_t>> root_modified;
        std::uint64_t generation = 0;
        bool limited = false;
    };

    std::atomic<std::uint64_t>& generation_;
    std::mutex index_mutex_;
    std::optional<Index> index_;
    std::mutex writing_;
};

}  // namespace klavora::recording_takes
