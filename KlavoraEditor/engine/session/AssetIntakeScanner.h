#pragma once
// Dropped files and folders become a media intake plan: the library folders to create, the media
// files to import and where each goes, the names of dropped files that are not media, and whether
// the walk stopped early. Folders are walked depth first in file-name order within a budget of
// entries and a depth limit; cycles are cut. Reads the file system only, off the main thread.

#include "KlavoraEditor/core/model/MediaKind.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

// The media kind of a lowercased file extension (no dot): movies, sound and still images only.
std::optional<MediaKind> mediaKindByExtension(const std::string& lowercasedExtension);
// The kind of a file by its name's extension, lowercased first.
std::optional<MediaKind> mediaKindOfFile(const std::filesystem::path& file);

struct MediaIntakePlan {
    // Where a folder or file goes: an existing library folder (none: the top level), or the folder
    // the import creates for the plan folder at that index.
    struct LibraryFolder {
        std::optional<std::string> id;
        bool operator==(const LibraryFolder&) const = default;
    };
    struct ScannedFolder {
        std::size_t at = 0;
        bool operator==(const ScannedFolder&) const = default;
    };
    using Destination = std::variant<LibraryFolder, ScannedFolder>;

    struct Folder {
        std::string name;
        Destination destination;
        bool operator==(const Folder&) const = default;
    };
    struct File {
        std::filesystem::path url;
        MediaKind type = MediaKind::video;
        std::string name;
        Destination destination;
        bool operator==(const File&) const = default;
    };

    std::vector<Folder> folders;  // a parent always before what names it
    std::vector<File> files;
    std::vector<std::string> rejectedUnsupportedNames;  // dropped top-level files only, in drop order
    int64_t skippedLinks = 0;  // symbolic links met inside dropped folders, never followed
    bool truncated = false;
};

namespace AssetIntakeScanner {

inline constexpr int64_t kEntryBudget = 50'000;
inline constexpr int64_t kMaxFolderDepth = 31;

struct Root {
    std::filesystem::path url;
    std::optional<std::string> parentFolderId;
};

MediaIntakePlan scan(const std::vector<Root>& roots);

// The immediate entries of a folder, hidden ones left out, at most `limit`, in the order the file
// system lists them; none when the folder cannot be listed or the listing fails part way.
std::optional<std::vector<std::filesystem::path>> listDirectory(const std::filesystem::path& folder, int64_t limit);
// Natural, case-insensitive order of the last path components (numbers compared by value); stable.
void sortByFileName(std::vector<std::filesystem::path>& urls);

} // namespace AssetIntakeScanner

} // namespace klavora::editor
