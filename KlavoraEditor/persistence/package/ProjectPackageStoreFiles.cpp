// The package store's named file operations over the descriptor primitives of PackageFiles.
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace klavora::editor {

OpenedEntry ProjectPackageStore::openEntryAt(const std::string& name, const OpenedDirectory& directory) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileReadCorruptFile, "unsafe entry name");
    struct stat st {};
    if (::fstatat(directory.descriptor(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throw PackageError::posix(errno, "inspecting " + name);
    if (S_ISREG(st.st_mode)) {
        auto opened = PackageFiles::openRegularFileAt(directory.descriptor(), name);
        if (opened.kind == RegularFileOpen::Kind::missing)
            throw PackageError::of(PackageErrorCode::fileNoSuchFile, name + " vanished while it was opened");
        if (opened.kind != RegularFileOpen::Kind::opened) throw PackageError::posix(opened.error, "opening " + name);
        return {OpenedEntry::Kind::regularFile, std::move(opened.file)};
    }
    if (S_ISDIR(st.st_mode)) {
        try {
            return {OpenedEntry::Kind::directory, PackageFiles::openDirectoryAt(directory.descriptor(), name)};
        } catch (const PackageError& error) {
            if (error.posixCode() == ENOENT)
                throw PackageError::of(PackageErrorCode::fileNoSuchFile, name + " vanished while it was opened");
            throw;
        }
    }
    throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " is neither a file nor a folder");
}

OpenedDirectory ProjectPackageStore::createDirectoryAt(const std::string& name, const OpenedDirectory& directory) {
    if (!isSafeEntryName(name)) throw PackageError::of(PackageErrorCode::fileWriteInvalidFileName, name);
    if (::mkdirat(directory.descriptor(), name.c_str(), 0700) != 0) throw PackageError::posix(errno, "creating " + name);
    try {
        return PackageFiles::openDirectoryAt(directory.descriptor(), name);
    } catch (const PackageError& error) {
        if (error.posixCode() == ENOENT)
            throw PackageError::of(PackageErrorCode::fileWriteUnknown, name + " vanished after it was created");
        throw;
    }
}

bool ProjectPackageStore::writeAllBytes(std::string_view bytes, int descriptor) {
    return PackageFiles::writeAll(descriptor, bytes.data(), bytes.size());
}

bool ProjectPackageStore::copyVerifiedContents(int source, const struct stat& recorded, int destination) {
    return PackageFiles::readExpectedBytes(source, recorded, [destination](const char* data, std::size_t n) {
        return PackageFiles::writeAll(destination, data, n);
    });
}

bool ProjectPackageStore::pathStillNamesDescriptor(const Path& path, int descriptor) {
    return PackageFiles::pathNamesDescriptor(AT_FDCWD, path.string(), descriptor);
}

void ProjectPackageStore::writeFileAtomically(std::string_view bytes, const std::string& name, const Path& directory,
                                              bool /*toMedium*/) {
    PackageFiles::writeMember(bytes, name, directory);
}

void ProjectPackageStore::copyRegularFileInto(const OpenedRegularFile& file, const std::string& name,
                                              const OpenedDirectory& directory) {
    PackageFiles::copyRegularFileInto(file, name, directory.descriptor());
}

bool ProjectPackageStore::swapIntoPlace(const Path& source, const Path& destination) {
    auto existing = PackageFiles::fileStatus(destination);
    if (existing.kind == FileStatus::Kind::failed) throw PackageError::posix(existing.error, "inspecting " + destination.string());
    const bool swap = existing.exists();
    // A destination that appears after the check is never overwritten.
    const unsigned flags = swap ? RENAME_EXCHANGE : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), flags) != 0)
        throw PackageError::posix(errno, "moving into " + destination.string());
    return swap;
}

}  // namespace klavora::editor
