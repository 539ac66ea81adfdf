#include "KlavoraEditor/persistence/document/LibraryRestore.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "platform/fs/fs.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace klavora::editor {
namespace {

constexpr std::string_view kCategory = "package";

const nlohmann::json* sourceField(const nlohmann::json& entry, const char* kind, const char* key) {
    auto source = entry.find("source");
    if (source == entry.end() || !source->is_object()) return nullptr;
    auto origin = source->find(kind);
    if (origin == source->end() || !origin->is_object()) return nullptr;
    auto value = origin->find(key);
    return value != origin->end() && value->is_string() ? &*value : nullptr;
}

}  // namespace

std::optional<std::filesystem::path> LibraryRestore::entryFileURL(const nlohmann::json& entry,
                                                                  const std::optional<std::filesystem::path>& package) {
    if (const auto* absolute = sourceField(entry, "external", "absolutePath")) {
        std::filesystem::path path(absolute->get<std::string>());
        if (path.is_absolute()) return path;
        return std::nullopt;
    }
    const auto* relative = sourceField(entry, "project", "relativePath");
    if (!relative || !package) return std::nullopt;
    std::filesystem::path rel(relative->get<std::string>());
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    auto joined = (*package / rel).lexically_normal();
    try {
        if (!platform::fs::is_within(*package, joined)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return joined;
}

std::set<std::string> LibraryRestore::referencedPaths(const nlohmann::json& manifest) {
    std::set<std::string> paths;
    auto entries = manifest.find("entries");
    if (entries == manifest.end() || !entries->is_array()) return paths;
    for (const auto& entry : *entries)
        if (const auto* relative = sourceField(entry, "project", "relativePath")) paths.insert(relative->get<std::string>());
    return paths;
}

std::set<std::string> LibraryRestore::existingIds(const std::vector<Candidate>& candidates) {
    std::set<std::string> ids;
    for (const auto& candidate : candidates) {
        struct stat st {};
        if (::stat(candidate.url.c_str(), &st) == 0) ids.insert(candidate.id);
    }
    return ids;
}

void LibraryRestore::sweepAbandonedImportArtifacts(const std::filesystem::path& mediaFolder, bool importPending,
                                                   const std::set<std::string>& referencedPaths) {
    std::vector<std::string> names;
    try {
        auto folder = PackageFiles::openDirectory(mediaFolder);
        names = PackageFiles::listDirectory(folder.descriptor());
    } catch (const std::exception&) {
        return;
    }
    for (const auto& name : names) {
        bool remove = false;
        if (name.front() == '.' && name.find(".partial") != std::string::npos) {
            remove = true;
        } else if (!importPending && name.rfind("imported-directory-", 0) == 0) {
            std::string prefix = "media/" + name + "/";
            remove = std::none_of(referencedPaths.begin(), referencedPaths.end(),
                                  [&](const std::string& path) { return path.rfind(prefix, 0) == 0; });
        }
        if (!remove) continue;
        EditorLog::write(EditorLog::Level::info, kCategory, "open sweep: removing abandoned import artifact " + name);
        PackageFiles::removeDirectoryTree(mediaFolder / name);
    }
}

}  // namespace klavora::editor
