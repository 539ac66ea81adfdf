// Lock keys and package identity of ProjectPackageStore.
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <sys/stat.h>

namespace klavora::editor {

// Paths are case-sensitive here, so keys keep their letter case: lower-casing would make two
// different packages share a lock.
std::set<std::string> ProjectPackageStore::lockKeys(const Path& package) {
    auto standardized = std::filesystem::absolute(package).lexically_normal();
    if (!standardized.has_filename()) standardized = standardized.parent_path();
    auto named = PackageFiles::resolvedPath(standardized.parent_path()) / standardized.filename();
    return {named.string(), PackageFiles::resolvedPath(standardized).string()};
}

bool ProjectPackageStore::isSamePackage(const Path& a, const Path& b) {
    auto standard = [](const Path& p) {
        auto out = std::filesystem::absolute(p).lexically_normal();
        return out.has_filename() ? out : out.parent_path();
    };
    if (standard(a) == standard(b)) return true;
    if (PackageFiles::resolvedPath(a) == PackageFiles::resolvedPath(b)) return true;
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace klavora::editor
