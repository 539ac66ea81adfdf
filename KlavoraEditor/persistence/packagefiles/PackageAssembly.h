#pragma once
// The working state of one portable package write: a hidden staging folder beside the
// destination, files staged once each under unique names, and the running byte count. Paths
// taken from a project never leave their folder: project media must stay inside the source
// package, LUTs inside it (under luts/) or inside the editor's LUT library.

#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace klavora::editor {

class PackageAssembly {
public:
    using Path = std::filesystem::path;
    static constexpr std::size_t kCopyChunk = 4'194'304;

    // Creates the destination's parent and the staging folder with its media folder.
    PackageAssembly(Path destination, CancellationToken cancellation);

    PackageWriterReport report;
    const Path& destination() const { return destination_; }
    const Path& staging() const { return staging_; }

    // The package-relative path ("media/clip.mov") and whether this call copied the file.
    std::pair<std::string, bool> stage(const Path& source, const std::string& folder, const std::string& preferredName);

    static Path uniqueFileURL(const Path& folder, const std::string& name);
    void streamCopy(const Path& source, const Path& target) const;
    static std::optional<Path> resolveOrigin(const std::string& path, bool projectRelative,
                                             const std::optional<Path>& sourcePackage);
    static std::optional<Path> resolveLUTPath(const std::string& path, const std::optional<Path>& sourcePackage,
                                              const std::optional<Path>& lutLibrary);
    static bool isInside(const Path& candidate, const Path& base);
    // <Application Support>/KlavoraEditor/luts.
    static std::optional<Path> defaultLUTLibrary();

private:
    Path destination_;
    Path staging_;
    CancellationToken cancellation_;
    std::map<std::string, std::string> alreadyStaged_;
};

}  // namespace klavora::editor
