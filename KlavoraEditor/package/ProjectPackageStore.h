#pragma once
// Reads and writes .klproject packages: the crash-safe in-place save through `.staging` and the
// `.commit` journal, its replay, the poster update, the replacement save beside the target and
// the preservation of unreadable metadata. No locking here: callers hold the package's
// PackagePublicationLease around every call.

#include "KlavoraEditor/package/CommitDirective.h"
#include "KlavoraEditor/package/MemberRead.h"
#include "KlavoraEditor/package/PackageFiles.h"
#include "KlavoraEditor/package/PackageSnapshot.h"
#include "KlavoraEditor/package/PreservationResult.h"
#include "KlavoraEditor/package/ProjectPackageMember.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct LoadedProjectPackage;

class ProjectPackageStore {
public:
    using Path = std::filesystem::path;
    using Date = std::chrono::system_clock::time_point;

    // Reading (replays a leftover journal first).
    static LoadedProjectPackage read(const Path& package);
    static MemberRead readMember(const Path& package, const ProjectPackageMember& member);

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

    // Replacement save and metadata preservation.
    static void saveReplacement(const PackageSnapshot& snapshot, const Path& target, const std::optional<Path>& source,
                                const std::vector<std::string>& recoveryCopies, bool carrySourceRecoveryCopies);
    static PreservationResult preserveUnreadableLibrary(const Path& package,
                                                        std::int64_t limit = packageNames::hardPreservationLimit);
    static PreservationResult preserveUnreadableGenerationLog(const Path& package,
                                                              std::int64_t limit = packageNames::hardPreservationLimit);
    // A private file in `directory`, unlinked at once: only its descriptor holds it.
    static std::optional<OpenedFile> openRecoveryScratchFile(const Path& directory);
    static std::string resolveMemberName(const Path& package, const ProjectPackageMember& member);
    // Names and digests of the recovery copies in a folder.
    static std::vector<std::pair<std::string, std::string>> listUnreadableCopies(int directory);

    // Identity of packages.
    static std::set<std::string> lockKeys(const Path& package);
    static bool isSamePackage(const Path& a, const Path& b);
};

}  // namespace klavora::editor
