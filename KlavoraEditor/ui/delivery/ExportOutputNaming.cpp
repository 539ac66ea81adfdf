#include "KlavoraEditor/ui/delivery/ExportOutputNaming.h"

#include "KlavoraEditor/engine/delivery/DeliveryJob.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"

#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

}  // namespace

bool isOutputCandidateTaken(const fs::path& candidate, const OutputNameGuards& guards) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(candidate, error))) return true;
    const std::string key = destinationKey(candidate);
    for (const auto& pending : guards.pendingDestinations)
        if (destinationKey(pending) == key) return true;
    for (const auto& media : guards.mediaFiles)
        if (ExportDestinationGuard::sameFile(media, candidate)) return true;
    for (const auto& owns : guards.openProjectMedia)
        if (owns && owns(candidate)) return true;
    return false;
}

fs::path uniqueOutputURL(const fs::path& folder, const std::string& baseName, const std::string& extension,
                         const OutputNameGuards& guards) {
    fs::path candidate = folder / (baseName + "." + extension);
    for (std::uint64_t n = 1; isOutputCandidateTaken(candidate, guards); ++n)
        candidate = folder / (baseName + " " + std::to_string(n) + "." + extension);
    return candidate;
}

std::optional<std::string> collisionResolvedFilename(const fs::path& folder, const std::string& baseName,
                                                     const std::string& extension, const OutputNameGuards& guards) {
    const std::string plain = baseName + "." + extension;
    const std::string chosen = uniqueOutputURL(folder, baseName, extension, guards).filename().string();
    if (chosen == plain) return std::nullopt;
    return chosen;
}

fs::path defaultExportDirectory(const ExportFolderPlaces& places) {
    if (places.remembered && isFolder(*places.remembered)) return *places.remembered;
    if (places.projectURL && isFolder(places.projectURL->parent_path())) return places.projectURL->parent_path();
    if (places.movies && isFolder(*places.movies)) return *places.movies;
    if (places.desktop && isFolder(*places.desktop)) return *places.desktop;
    return places.home;
}

std::string abbreviatingHome(const fs::path& path, const fs::path& home) {
    const std::string text = path.string();
    std::string root = home.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || root == "/") return text;
    if (text == root) return "~";
    if (text.rfind(root + "/", 0) == 0) return "~" + text.substr(root.size());
    return text;
}

}  // namespace klavora::editor
