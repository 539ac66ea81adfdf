#pragma once
// Turning the library entries of an opened project back into library items, checking which media
// files exist, and sweeping the package's media folder for leftovers of unfinished imports.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class LibraryRestore {
public:
    struct Candidate {
        std::string id;
        std::string name;
        std::filesystem::path url;
    };

    // The media file of a library entry: {"source": {"external": {"absolutePath"}}} as is, or
    // {"source": {"project": {"relativePath"}}} inside the package. A relative path that leaves the
    // package (through "..", an absolute path or a symbolic link) resolves to nothing.
    static std::optional<std::filesystem::path> entryFileURL(const nlohmann::json& entry,
                                                             const std::optional<std::filesystem::path>& package);
    // The relative paths of all entries kept inside the package.
    static std::set<std::string> referencedPaths(const nlohmann::json& manifest);
    // Ids of the candidates whose files exist.
    static std::set<std::string> existingIds(const std::vector<Candidate>& candidates);
    // Removes hidden ".partial" leftovers always, and unreferenced "imported-directory-" folders when
    // no import is pending. Never follows links out of the media folder; failures are skipped.
    static void sweepAbandonedImportArtifacts(const std::filesystem::path& mediaFolder, bool importPending,
                                              const std::set<std::string>& referencedPaths);
};

}  // namespace klavora::editor
