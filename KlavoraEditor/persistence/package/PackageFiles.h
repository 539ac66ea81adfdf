#pragma once
// Descriptor-level file primitives of the package store. Every file is opened once without
// following symbolic links and checked on its descriptor; reads are bounded and verified to be
// stable; writes go through an exclusive temporary file, are flushed, verified and renamed;
// tree removal and copy walk descriptors relative to an opened parent.
// Expected damage is an outcome; conditions the caller must stop on raise PackageError.

#include "KlavoraEditor/persistence/package/BoundedRead.h"
#include "KlavoraEditor/persistence/package/FileStatus.h"
#include "KlavoraEditor/persistence/package/OpenedFile.h"
#include "KlavoraEditor/persistence/package/RegularFileOpen.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

class PackageFiles {
public:
    using Path = std::filesystem::path;
    static constexpr std::size_t kChunkSize = 1'048'576;

    static FileStatus fileStatus(const Path& path);
    static FileStatus fileStatusAt(int directory, const std::string& name);
    static RegularFileOpen openRegularFile(const Path& path);
    static RegularFileOpen openRegularFileAt(int directory, const std::string& name);
    // Raises the POSIX error, or fileReadCorruptFile for a non-directory.
    static OpenedDirectory openDirectory(const Path& path);
    static OpenedDirectory openDirectoryAt(int directory, const std::string& name);
    // Ascending names without "." and ".."; a name with "/" or NUL raises fileReadCorruptFile.
    static std::vector<std::string> listDirectory(int directory);

    // Streams the file as recorded when it was opened; false when it shrank, grew or changed.
    static bool readExpectedBytes(const OpenedRegularFile& file,
                                  const std::function<bool(const char*, std::size_t)>& consumer);
    // The same for a descriptor and the status recorded when it was opened.
    static bool readExpectedBytes(int descriptor, const struct stat& recorded,
                                  const std::function<bool(const char*, std::size_t)>& consumer);
    // Writes every byte (EINTR repeated); false on any other failure or a write of nothing.
    static bool writeAll(int descriptor, const char* data, std::size_t size);
    // The entry `name` of `directory` (AT_FDCWD for a path) is the regular file open as `descriptor`.
    static bool pathNamesDescriptor(int directory, const std::string& name, int descriptor);
    static BoundedRead readBounded(const OpenedRegularFile& file, std::int64_t limit);
    // A verified copy named prefix + UUID in `directory`; raises fileWriteUnknown and leaves nothing.
    static Path copyToTemporaryFile(const OpenedRegularFile& file, const Path& directory, std::string_view prefix,
                                    const std::optional<std::string>& expectedDigest = std::nullopt);
    // Without `flushParent` the caller flushes the parent folder itself.
    static bool removeDirectoryTree(const Path& path, bool flushParent = true);
    static void copyDirectoryTree(const OpenedDirectory& source, const OpenedDirectory& destination, dev_t device);
    // Copies one regular file of `sourceDirectory` into `destinationDirectory` under the same name.
    static void copyTreeFile(int sourceDirectory, int destinationDirectory, const std::string& name);
    // An exact, verified copy of `file` created as `name` in `destinationDirectory`; raises
    // fileWriteUnknown and removes the partial copy when the source changes or a step fails.
    static void copyRegularFileInto(const OpenedRegularFile& file, const std::string& name, int destinationDirectory);

    // Atomic write of `name` in `directory` through ".<name>.write-<UUID>"; flushes the file, and the
    // folder unless the caller flushes it once after several writes.
    static void writeMember(std::string_view bytes, const std::string& name, const Path& directory,
                            bool flushFolder = true);

    // Flushes a descriptor (EINTR repeated). Linux fsync is the full flush.
    static bool flushDescriptor(int descriptor);
    // Opens the folder through its resolved path and flushes it.
    static bool flushDirectory(const Path& path);
    // Resolves symbolic links of what exists and normalises the rest.
    static Path resolvedPath(const Path& path);
    // Creates `name` under `parent` with mode 0700 when missing, then opens it.
    static OpenedDirectory openSubdirectory(int parent, const std::string& name, bool create);
};

}  // namespace klavora::editor
