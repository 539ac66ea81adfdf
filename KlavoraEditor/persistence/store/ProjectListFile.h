#pragma once
// The registry's list files: reading recent-projects.json (and the earlier project-registry.json)
// without following links and within a size limit, moving an unreadable list aside under a
// "registry-unreadable-" name, merging the earlier list, trimming and writing.

#include "KlavoraEditor/persistence/store/ProjectListing.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::editor {

class ProjectListFile {
public:
    using Path = std::filesystem::path;
    static constexpr std::int64_t kReadLimit = 16'777'216;
    static constexpr std::int64_t kEntriesByteBudget = 16'776'192;
    static constexpr std::size_t kMaxEntries = 10'000;
    static constexpr std::string_view kFileName = "recent-projects.json";
    static constexpr std::string_view kEarlierFileName = "project-registry.json";

    struct Contents {
        std::vector<ProjectListing> entries;
        std::optional<double> earlierListMergedAt;
    };
    struct Read {
        enum class Kind { missing, loaded, unreadable };
        Kind kind = Kind::missing;
        Contents contents;
    };
    // What a load yields after quarantine and the merge of the earlier list.
    struct LoadedList {
        std::vector<ProjectListing> entries;
        bool quarantineFailed = false;
        std::optional<double> earlierListMergedAt;
        bool needsSave = false;
        // The earlier list when it was merged, with the merge bound used.
        std::optional<std::vector<ProjectListing>> mergedEarlierList;
        std::optional<double> mergeBound;
    };

    // The object form {"earlierListMergedAt"?, "projects"} or a bare array of listings.
    static std::optional<Contents> decode(std::string_view bytes);
    static std::optional<std::string> encode(const std::vector<ProjectListing>& entries,
                                             const std::optional<double>& earlierListMergedAt);
    // Reads without changing anything on disk.
    static Read read(const Path& file);
    // Reads the list and moves an unreadable one aside.
    static LoadedList readListFile(const Path& file);
    // The list file followed by the earlier list beside it, merged.
    static LoadedList readStoredList(const Path& file, double now);
    // The earlier list; never changed. None when missing, unreadable or undecodable.
    static std::optional<std::vector<ProjectListing>> readEarlierList(const Path& file);
    // Moves the list aside; true when it is no longer at its place.
    static bool quarantine(const Path& file);
    // Atomic write; creates the folder and tries once more when the first write fails.
    static bool write(const Path& file, const std::vector<ProjectListing>& entries,
                      const std::optional<double>& earlierListMergedAt);

    static std::vector<ProjectListing> trimToFit(const std::vector<ProjectListing>& entries,
                                                 std::int64_t byteBudget = kEntriesByteBudget,
                                                 std::size_t countBudget = kMaxEntries);
    // The merged list and whether anything changed.
    static std::pair<std::vector<ProjectListing>, bool> mergeEarlierList(std::vector<ProjectListing> current,
                                                                         const std::vector<ProjectListing>& earlier,
                                                                         const std::optional<double>& bound);
    static bool isSameProject(const Path& a, const Path& b);
    static Path standardized(const Path& path);
};

}  // namespace klavora::editor
