#include "KlavoraEditor/persistence/store/ProjectRemovalShell.h"

#include "KlavoraEditor/persistence/package/PackageFiles.h"

namespace klavora::editor {

std::string ProjectRemovalShell::projectPathKey(const Path& url) {
    auto standard = std::filesystem::absolute(url).lexically_normal();
    if (!standard.has_filename() && standard != standard.root_path()) standard = standard.parent_path();
    return PackageFiles::resolvedPath(standard).lexically_normal().string();
}

int ProjectRemovalShell::openingCount(const Path& url) const {
    auto found = openingProjectPaths.find(projectPathKey(url));
    return found == openingProjectPaths.end() ? 0 : found->second;
}

}  // namespace klavora::editor
