#pragma once
// The last check before an export writes: the destination must not have become a project that is
// open or being opened, nor a media file of an open project. Main thread only; keeps no state.

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

class ExportDestinationGuard {
public:
    // What the guard needs of one open project document.
    struct OpenProject {
        std::string displayName;  // "Untitled Project" for a document without a file
        std::optional<std::filesystem::path> fileURL;
        // The name of the project's media asset whose file is this one, none otherwise.
        std::function<std::optional<std::string>(const std::filesystem::path&)> mediaNamed;
    };

    class DestinationBeingOpened : public std::runtime_error {
    public:
        DestinationBeingOpened();
    };
    class DestinationBecameOpenProject : public std::runtime_error {
    public:
        explicit DestinationBecameOpenProject(const std::string& name);
        std::string name;
    };
    class DestinationBecameOwnedMedia : public std::runtime_error {
    public:
        DestinationBecameOwnedMedia(const std::string& project, const std::string& clip);
        std::string project;
        std::string clip;
    };

    // Replaced once by the application shell; until then nothing opens and nothing is open.
    static std::function<bool(const std::filesystem::path&)>& isOpening();
    static std::function<std::vector<OpenProject>()>& openProjectDocuments();

    static void check(const std::filesystem::path& destination);
    // Same file: equal lower-cased resolved paths, or else the same file system identity.
    static bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
};

}  // namespace klavora::editor
