#pragma once
// Where the export panel writes: the folder it starts in, and a name that is free. The panel never
// overwrites: a name is taken by a file or folder already there, by an unfinished queued export, or
// by a media file of a project open in the editor; the next name adds " 1", " 2", ... to the base.
// The tests read only the lists they are given, so they may run on any thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

inline constexpr const char* kLastExportDirectoryKey = "export.lastDirectory";
inline constexpr const char* kCheckOutputKey = "klavora.export.checkOutput";

struct OutputNameGuards {
    std::vector<std::filesystem::path> pendingDestinations;  // outputs of unfinished jobs, any project
    std::vector<std::filesystem::path> mediaFiles;           // the files of this project's media
    // One test per other open project: whether a path is one of its media files.
    std::vector<std::function<bool(const std::filesystem::path&)>> openProjectMedia;
};

bool isOutputCandidateTaken(const std::filesystem::path& candidate, const OutputNameGuards& guards);
// The plain name when free, else the first free numbered one; no upper bound.
std::filesystem::path uniqueOutputURL(const std::filesystem::path& folder, const std::string& baseName,
                                      const std::string& extension, const OutputNameGuards& guards);
// The numbered file name that will be written, none when the plain name is free.
std::optional<std::string> collisionResolvedFilename(const std::filesystem::path& folder, const std::string& baseName,
                                                     const std::string& extension, const OutputNameGuards& guards);

struct ExportFolderPlaces {
    std::optional<std::string> remembered;  // the "export.lastDirectory" default
    std::optional<std::filesystem::path> projectURL;
    std::optional<std::filesystem::path> movies;
    std::optional<std::filesystem::path> desktop;
    std::filesystem::path home;
};
// The remembered folder, the project's folder, Movies, Desktop, then home: the first that is a folder.
std::filesystem::path defaultExportDirectory(const ExportFolderPlaces& places);

// What the collision probe looked at; a new key runs the probe again.
struct CollisionProbeKey {
    std::string name;
    std::string ext;
    std::optional<std::string> directoryPath;
    std::vector<std::string> pendingDestinations;
    bool operator==(const CollisionProbeKey&) const = default;
};

// The path with the home folder written as "~".
std::string abbreviatingHome(const std::filesystem::path& path, const std::filesystem::path& home);

}  // namespace klavora::editor
