#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace klavora::editor {

namespace {

std::string resolvedLowerPath(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
    if (error) resolved = std::filesystem::absolute(path).lexically_normal();
    std::string text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

ExportDestinationGuard::DestinationBeingOpened::DestinationBeingOpened()
    : std::runtime_error("The export destination is opening as a project right now. Let it finish opening, then export "
                         "somewhere else.") {}

ExportDestinationGuard::DestinationBecameOpenProject::DestinationBecameOpenProject(const std::string& name)
    : std::runtime_error("The export destination is now the open project \"" + name +
                         "\". Close that project, or export somewhere else."),
      name(name) {}

ExportDestinationGuard::DestinationBecameOwnedMedia::DestinationBecameOwnedMedia(const std::string& project,
                                                                                 const std::string& clip)
    : std::runtime_error("The export destination is now \"" + clip + "\", a media file of the open project \"" +
                         project + "\". Export somewhere else."),
      project(project),
      clip(clip) {}

std::function<bool(const std::filesystem::path&)>& ExportDestinationGuard::isOpening() {
    static std::function<bool(const std::filesystem::path&)> hook = [](const std::filesystem::path&) { return false; };
    return hook;
}

std::function<std::vector<ExportDestinationGuard::OpenProject>()>& ExportDestinationGuard::openProjectDocuments() {
    static std::function<std::vector<OpenProject>()> hook = [] { return std::vector<OpenProject>{}; };
    return hook;
}

bool ExportDestinationGuard::sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (resolvedLowerPath(a) == resolvedLowerPath(b)) return true;
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void ExportDestinationGuard::check(const std::filesystem::path& destination) {
    if (isOpening() && isOpening()(destination)) throw DestinationBeingOpened();
    if (!openProjectDocuments()) return;
    for (const auto& document : openProjectDocuments()()) {
        if (document.fileURL && sameFile(*document.fileURL, destination)) {
            throw DestinationBecameOpenProject(document.displayName);
        }
        if (document.mediaNamed) {
            if (auto clip = document.mediaNamed(destination)) throw DestinationBecameOwnedMedia(document.displayName, *clip);
        }
    }
}

}  // namespace klavora::editor
