#pragma once
// Reads and writes .klproject packages: the crash-safe in-place save through `.staging` and the
// `.commit` journal, its replay, the poster update, the replacement save beside the target and
// the preservation of unreadable metadata. No locking here: callers hold the package's
// PackagePublicationLease around every call.

#include "KlavoraEditor/persistence/package/CommitDirective.h"
#include "KlavoraEditor/persistence/package/MetadataMemberRead.h"
#include "KlavoraEditor/persistence/package/OpenedEntry.h"
#include "KlavoraEditor/persistence/package/OptionalMetadataRead.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/PackageSnapshot.h"
#include "KlavoraEditor/persistence/package/PreservationResult.h"
#include "KlavoraEditor/persistence/package/ProjectPackageMember.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

struct LoadedProjectPackage;

class ProjectPackageStore {
public:
    using Path = std::filesystem::path;
    using Date = std::chrono::system_clock::time_point;

    // Reading (replays a leftover journal first).
    static LoadedProjectPackage read(const Path& package);
    // The current name first, then the retired names, under the current member's size limit.
    static MetadataMemberRead readMetadataMember(const std::string& name, const std::vector<std::string>& retiredNames,
                                                 const Path& package);
    // The name found and its bytes; a member that is too large, unreadable or absent raises fileReadCorruptFile.
    static std::pair<std::string, std::string> readRequiredMetadata(const std::string& name,
                                                                    const std::vector<std::string>& retiredNames,
                                                                    const Path& package);
    // Damage is logged and reported as unreadable, never raised.
    static OptionalMetadataRead readOptionalMetadata(const std::string& name,
                                                     const std::vector<std::string>& retiredNames, const Path& package);

    // In-place save and its journal.
    static void save(const PackageSnapshot& snapshot, const Path& package);
    static bool replayCommitJournal(const Path& package);
    static void commitStaged(const std::vector<CommitDirective>& directives, const Path& package);
    static bool promoteStaged(const std::vector<CommitDirective>& directives, const Path& package);
    static std::optional<Date> writePoster(const Path& package, std::string_view bytes);
    static std::optional<Date> contentModificationDate(const Path& path);
    static bool mayWriteEarlierEditorNotice(const Path& package);
    static bool retireMember(const std::string& retiredName, const std::string& currentName, const Path& package);
    // Removal of the cover: poster.jpg, and a leftover thumbnail.jpg that is not a folder.
    static std::vector<CommitDirective> coverRemovalDirectives(const Path& package);
    // Retirements due once the collected directives are promoted; names in `kept` stay (a notice
    // already in place that this save does not rewrite).
    static std::vector<CommitDirective> retireDirectives(const std::vector<CommitDirective>& directives,
                                                         const Path& package, const std::set<std::string>& kept = {});
    // thumbnail.jpg's bytes for migration to poster.jpg, only while poster.jpg is missing.
    static std::optional<std::string> legacyThumbnailBytes(const Path& package);
    static void checkPackageFileSize(std::string_view bytes, const std::string& name);
    // The size limit of the member this current or retired name belongs to; none for other names.
    static std::optional<std::int64_t> packageFileSizeLimit(std::string_view name);

    // Replacement save and metadata preservation.
    static void saveReplacement(const PackageSnapshot& snapshot, const Path& target, const std::optional<Path>& source,
                                const std::vector<std::string>& recoveryCopies, bool carrySourceRecoveryCopies);
    static PreservationResult preserveUnreadableLibrary(const Path& package,
                                                        std::int64_t limit = packageNames::hardPreservationLimit);
    static PreservationResult preserveUnreadableGenerationLog(const Path& package,
                                                              std::int64_t limit = packageNames::hardPreservationLimit);
    // A private file in `directory`, unlinked at once: only its descriptor holds it.
    static std::optional<OpenedFile> openRecoveryScratchFile(const Path& directory);
    static std::string unreadableCopyName(std::string_view fileName, std::string_view digest);
    static std::optional<std::string> unreadableCopyDigest(std::string_view entryName);
    // Lower-case hex SHA-256 of the recorded size; none when the file changed while it was hashed.
    static std::optional<std::string> digestOfOpenedFile(const OpenedRegularFile& file);
    static std::optional<std::string> digestOfDescriptor(int descriptor, const struct stat& status);
    // True when a verified copy named unreadableCopyName(name, digest) is in place in `directory`; never throws.
    static bool publishUnreadableCopy(const std::string& name, const std::string& digest, std::int64_t byteCount,
                                      const Path& directory, std::string_view bytes);
    static bool publishUnreadableCopyFromDescriptor(const std::string& name, const std::string& digest,
                                                    std::int64_t byteCount, const Path& directory, int descriptor,
                                                    const struct stat& status);
    static std::string resolveMemberName(const Path& package, const ProjectPackageMember& member);
    // Names and digests of the recovery copies in a folder.
    static std::vector<std::pair<std::string, std::string>> listUnreadableCopies(int directory);

    // Descriptor-relative file operations; names must be single safe path components.
    static OpenedEntry openEntryAt(const std::string& name, const OpenedDirectory& directory);
    static OpenedDirectory createDirectoryAt(const std::string& name, const OpenedDirectory& directory);
    static bool writeAllBytes(std::string_view bytes, int descriptor);
    static bool copyVerifiedContents(int source, const struct stat& recorded, int destination);
    static bool pathStillNamesDescriptor(const Path& path, int descriptor);
    // Linux fsync is already the flush to the medium, so `toMedium` only documents the caller's need.
    static void writeFileAtomically(std::string_view bytes, const std::string& name, const Path& directory,
                                    bool toMedium);
    static void ensurePackageDirectory(const Path& package);
    static void copyRegularFileInto(const OpenedRegularFile& file, const std::string& name,
                                    const OpenedDirectory& directory);
    // True when an existing destination was exchanged with the source (now at `source`).
    static bool swapIntoPlace(const Path& source, const Path& destination);

    // Identity of packages.
    static std::set<std::string> lockKeys(const Path& package);
    static bool isSamePackage(const Path& a, const Path& b);
};

}  // namespace klavora::editor
