// Replacement saves (a whole new package swapped in beside the target) and the preservation of
// metadata the editor could not read.
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/MetadataDecoders.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "platform/fs/durable_steps.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

namespace klavora::editor {
namespace {

using Path = ProjectPackageStore::Path;
constexpr std::string_view kCategory = "package";

void publishIn(const OpenedDirectory& directory, const Path& directoryPath, const Path& temporary,
               const std::string& name) {
    if (::renameat(AT_FDCWD, temporary.c_str(), directory.descriptor(), name.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw PackageError::posix(error, "publishing " + name);
    }
    if (!PackageFiles::flushDescriptor(directory.descriptor()))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing " + directoryPath.string());
}

// Copies the first existing name of a member from the source into R under the member's current name.
void preserveUnchanged(const ProjectPackageMember& member, const OpenedDirectory* source, const OpenedDirectory& r,
                       const Path& rPath) {
    if (!source) return;
    for (const auto& name : member.names()) {
        if (!isSafeEntryName(name)) throw PackageError::posix(EINVAL, name);
        auto opened = PackageFiles::openRegularFileAt(source->descriptor(), name);
        if (opened.kind == RegularFileOpen::Kind::missing) continue;
        if (opened.kind != RegularFileOpen::Kind::opened) throw PackageError::posix(opened.error, "opening " + name);
        if (opened.file.status().st_size > member.byteLimit) {
            EditorLog::error(kCategory, "save: preserved " + name + " exceeds its package-file size limit");
            throw PackageError::of(PackageErrorCode::fileReadTooLarge, name);
        }
        auto temporary = PackageFiles::copyToTemporaryFile(opened.file, rPath, ".preserved-" + member.name + "-");
        publishIn(r, rPath, temporary, member.name);
        return;
    }
}

void writeOrPreserve(const std::optional<std::string>& bytes, const ProjectPackageMember& member,
                     const OpenedDirectory* source, const OpenedDirectory& r, const Path& rPath) {
    if (bytes) {
        ProjectPackageStore::checkPackageFileSize(*bytes, member.name);
        PackageFiles::writeMember(*bytes, member.name, rPath);
    } else {
        preserveUnchanged(member, source, r, rPath);
    }
}

bool sameDirectory(const struct stat& a, const struct stat& b) {
    return S_ISDIR(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Removes the replacement folder on every exit until it has been put in place.
class Residue {
public:
    explicit Residue(Path path) : path_(std::move(path)) {}
    ~Residue() {
        if (active_ && !PackageFiles::removeDirectoryTree(path_))
            EditorLog::warning(kCategory, "save replacement residue could not be removed: " + path_.filename().string());
    }
    void dismiss() { active_ = false; }
    void arm() { active_ = true; }

private:
    Path path_;
    bool active_ = true;
};

// An existing copy counts only with the expected size and bytes; it is never rewritten.
bool isExpectedCopy(const Path& target, const std::string& digest, std::int64_t byteCount) {
    auto opened = PackageFiles::openRegularFile(target);
    return opened.kind == RegularFileOpen::Kind::opened && byteCount >= 0 &&
           byteCount <= packageNames::hardPreservationLimit && opened.file.status().st_size == byteCount &&
           ProjectPackageStore::digestOfOpenedFile(opened.file) == digest;
}

bool publishCopy(const std::string& name, const std::string& digest, std::int64_t byteCount, const Path& directory,
                 const std::function<bool(int)>& writeContents) {
    try {
        const auto target = directory / ProjectPackageStore::unreadableCopyName(name, digest);
        if (PackageFiles::fileStatus(target).kind != FileStatus::Kind::missing)
            return isExpectedCopy(target, digest, byteCount);
        const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return errno == EEXIST && isExpectedCopy(target, digest, byteCount);
        struct stat st {};
        bool ok = false;
        try {
            ok = writeContents(fd) && PackageFiles::flushDescriptor(fd) && ::fstat(fd, &st) == 0 &&
                 S_ISREG(st.st_mode) && st.st_size == byteCount &&
                 ProjectPackageStore::digestOfDescriptor(fd, st) == digest &&
                 ProjectPackageStore::pathStillNamesDescriptor(target, fd);
        } catch (const std::exception&) {
            ok = false;
        }
        // Another writer's file under this name is left alone.
        if (!ok && ProjectPackageStore::pathStillNamesDescriptor(target, fd)) ::unlink(target.c_str());
        ::close(fd);
        return ok && PackageFiles::flushDirectory(directory);
    } catch (const std::exception&) {
        return false;
    }
}

bool publishFromScratch(const std::string& name, const std::string& digest, const Path& directory,
                        const OpenedFile& scratch) {
    struct stat st {};
    if (::fstat(scratch.descriptor(), &st) != 0) return false;
    return ProjectPackageStore::publishUnreadableCopyFromDescriptor(name, digest, st.st_size, directory,
                                                                   scratch.descriptor(), st);
}

PreservationResult preserveUnreadable(const Path& package, const ProjectPackageMember& member, std::int64_t limit,
                                      const MetadataDecoders::Check& decodes) {
    PreservationResult failed{PreservationResult::Kind::failed, {}};
    limit = std::clamp<std::int64_t>(limit, 0, packageNames::hardPreservationLimit);
    for (const auto& name : member.names()) {
        auto opened = PackageFiles::openRegularFile(package / name);
        if (opened.kind == RegularFileOpen::Kind::missing) continue;
        if (opened.kind != RegularFileOpen::Kind::opened) return failed;
        auto read = PackageFiles::readBounded(opened.file, limit);
        std::string digest;
        std::optional<OpenedFile> scratch;
        if (read.kind == BoundedRead::Kind::data) {
            nlohmann::json value;
            if (JsonReader::tryRead(read.bytes, value) && decodes(value)) return {};
            digest = Sha256::hex(read.bytes);
        } else {
            if (opened.file.status().st_size > packageNames::hardPreservationLimit) {
                EditorLog::error(kCategory, "recovery: " + name + " exceeds the hard preservation limit; refusing to copy");
                return failed;
            }
            // Too large for memory or unstable: stream it into an unlinked scratch file first.
            scratch = ProjectPackageStore::openRecoveryScratchFile(package);
            if (!scratch) return failed;
            const int fd = scratch->descriptor();
            struct stat st {};
            Sha256 hash;
            bool ok = PackageFiles::readExpectedBytes(opened.file, [&](const char* data, std::size_t n) {
                hash.update(data, n);
                return PackageFiles::writeAll(fd, data, n);
            });
            if (!ok || !PackageFiles::flushDescriptor(fd) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return failed;
            digest = hash.hexDigest();
        }
        const bool published =
            scratch ? publishFromScratch(name, digest, package, *scratch)
                    : ProjectPackageStore::publishUnreadableCopy(name, digest, static_cast<std::int64_t>(read.bytes.size()),
                                                                 package, read.bytes);
        if (!published) return failed;
        return {PreservationResult::Kind::preserved, recoveryCopyName(name, digest)};
    }
    return {};
}

}  // namespace

std::optional<std::int64_t> ProjectPackageStore::packageFileSizeLimit(std::string_view name) {
    return ProjectPackageMember::sizeLimit(name);
}

std::string ProjectPackageStore::unreadableCopyName(std::string_view fileName, std::string_view digest) {
    return recoveryCopyName(fileName, digest);
}

std::optional<std::string> ProjectPackageStore::unreadableCopyDigest(std::string_view entryName) {
    return recoveryCopyDigest(entryName);
}

std::optional<std::string> ProjectPackageStore::digestOfOpenedFile(const OpenedRegularFile& file) {
    return digestOfDescriptor(file.descriptor(), file.status());
}

std::optional<std::string> ProjectPackageStore::digestOfDescriptor(int descriptor, const struct stat& status) {
    Sha256 hash;
    if (!PackageFiles::readExpectedBytes(descriptor, status, [&](const char* data, std::size_t n) {
            hash.update(data, n);
            return true;
        }))
        return std::nullopt;
    return hash.hexDigest();
}

bool ProjectPackageStore::publishUnreadableCopy(const std::string& name, const std::string& digest,
                                                std::int64_t byteCount, const Path& directory, std::string_view bytes) {
    return publishCopy(name, digest, byteCount, directory, [bytes](int fd) { return writeAllBytes(bytes, fd); });
}

bool ProjectPackageStore::publishUnreadableCopyFromDescriptor(const std::string& name, const std::string& digest,
                                                              std::int64_t byteCount, const Path& directory,
                                                              int descriptor, const struct stat& status) {
    return publishCopy(name, digest, byteCount, directory,
                       [&](int fd) { return copyVerifiedContents(descriptor, status, fd); });
}

std::optional<OpenedFile> ProjectPackageStore::openRecoveryScratchFile(const Path& directory) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto name = directory / (".metadata-recovery-" + Uuid::randomString());
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        struct stat st {};
        if (::unlink(name.c_str()) != 0 || ::fstat(fd, &st) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return OpenedFile(fd, st);
    }
    return std::nullopt;
}

PreservationResult ProjectPackageStore::preserveUnreadableLibrary(const Path& package, std::int64_t limit) {
    return preserveUnreadable(package, ProjectPackageMember::library(), limit, MetadataDecoders::current().library);
}

PreservationResult ProjectPackageStore::preserveUnreadableGenerationLog(const Path& package, std::int64_t limit) {
    return preserveUnreadable(package, ProjectPackageMember::generationLog(), limit,
                              MetadataDecoders::current().generationLog);
}

std::string ProjectPackageStore::resolveMemberName(const Path& package, const ProjectPackageMember& member) {
    for (const auto& name : member.names())
        if (PackageFiles::fileStatus(package / name).kind != FileStatus::Kind::missing) return name;
    return member.name;
}

// A package carries at most 64 preserved copies, each within the hard preservation limit and all
// of them within twice that, so carrying them to a new location stays bounded.
std::vector<std::pair<std::string, std::string>> ProjectPackageStore::listUnreadableCopies(int directory) {
    constexpr std::size_t kMaxCopies = 64;
    std::vector<std::pair<std::string, std::string>> copies;
    for (const auto& name : PackageFiles::listDirectory(directory)) {
        auto digest = recoveryCopyDigest(name);
        if (!digest) continue;
        if (copies.size() == kMaxCopies)
            throw PackageError::of(PackageErrorCode::fileReadTooLarge, "more than 64 preserved copies");
        copies.emplace_back(name, *digest);
    }
    std::int64_t total = 0;
    for (const auto& [name, digest] : copies) {
        auto opened = PackageFiles::openRegularFileAt(directory, name);
        if (opened.kind == RegularFileOpen::Kind::missing) throw PackageError::of(PackageErrorCode::fileNoSuchFile, name);
        if (opened.kind != RegularFileOpen::Kind::opened) throw PackageError::posix(opened.error, name);
        const std::int64_t size = opened.file.status().st_size;
        total += size;
        if (size > packageNames::hardPreservationLimit || total > 2 * packageNames::hardPreservationLimit)
            throw PackageError::of(PackageErrorCode::fileReadTooLarge, name);
    }
    return copies;
}

void ProjectPackageStore::saveReplacement(const PackageSnapshot& snapshot, const Path& target,
                                          const std::optional<Path>& sourceUrl,
                                          const std::vector<std::string>& recoveryCopies,
                                          bool carrySourceRecoveryCopies) {
    std::optional<OpenedDirectory> source;
    if (sourceUrl) {
        auto resolved = PackageFiles::resolvedPath(*sourceUrl);
        auto status = PackageFiles::fileStatus(resolved);
        if (status.kind == FileStatus::Kind::failed) throw PackageError::posix(status.error, "inspecting the source");
        if (status.exists()) {
            if (!status.isDirectory())
                throw PackageError::of(PackageErrorCode::fileReadCorruptFile, "the source package is not a folder");
            source = PackageFiles::openDirectory(resolved);
        }
    }
    const OpenedDirectory* sourceDir = source ? &*source : nullptr;
    auto standardized = std::filesystem::absolute(target).lexically_normal();
    if (!standardized.has_filename()) standardized = standardized.parent_path();
    auto parent = standardized.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw PackageError::posix(ec.value(), "creating " + parent.string());

    Path rPath;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 8) throw PackageError::of(PackageErrorCode::fileWriteFileExists, "no free replacement name");
        rPath = parent / ("." + standardized.filename().string() + ".replacement-" + Uuid::randomString());
        if (::mkdir(rPath.c_str(), 0777) == 0) break;
        if (errno != EEXIST) throw PackageError::posix(errno, "creating " + rPath.string());
    }
    Residue residue(rPath);
    if (!PackageFiles::fileStatus(rPath).isDirectory())
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "the replacement folder is not a folder");
    auto r = PackageFiles::openDirectory(rPath);

    checkPackageFileSize(snapshot.timeline, "document.json");
    PackageFiles::writeMember(snapshot.timeline, "document.json", rPath);
    PackageFiles::writeMember(EarlierEditorNotice::encoded(), std::string(packageNames::earlierNotice), rPath);
    writeOrPreserve(snapshot.manifest, ProjectPackageMember::library(), sourceDir, r, rPath);
    writeOrPreserve(snapshot.generationLog, ProjectPackageMember::generationLog(), sourceDir, r, rPath);
    writeOrPreserve(snapshot.shotCatalog, ProjectPackageMember::shotTakes(), sourceDir, r, rPath);
    if (snapshot.thumbnail || !snapshot.removeThumbnail)
        writeOrPreserve(snapshot.thumbnail, ProjectPackageMember::poster(), sourceDir, r, rPath);

    std::map<std::string, std::string> carried;
    for (const auto& name : recoveryCopies) {
        auto digest = recoveryCopyDigest(name);
        if (!digest) throw PackageError::of(PackageErrorCode::fileReadCorruptFile, name + " is not a recovery copy");
        carried[name] = *digest;
    }
    if (carrySourceRecoveryCopies && source)
        for (auto& [name, digest] : listUnreadableCopies(source->descriptor())) carried[name] = digest;
    for (const auto& [name, digest] : carried) {
        if (!source) throw PackageError::of(PackageErrorCode::fileNoSuchFile, name);
        auto opened = PackageFiles::openRegularFileAt(source->descriptor(), name);
        if (opened.kind != RegularFileOpen::Kind::opened)
            throw PackageError::posix(opened.kind == RegularFileOpen::Kind::missing ? ENOENT : opened.error, name);
        if (opened.file.status().st_size > packageNames::hardPreservationLimit) {
            EditorLog::error(kCategory, "save: preserved " + name + " exceeds its package-file size limit");
            throw PackageError::of(PackageErrorCode::fileReadTooLarge, name);
        }
        auto temporary = PackageFiles::copyToTemporaryFile(opened.file, rPath, ".preserved-" + name + "-", digest);
        publishIn(r, rPath, temporary, name);
    }

    if (source) {
        for (auto folder : {packageNames::media, packageNames::luts}) {
            std::string name(folder);
            auto status = PackageFiles::fileStatusAt(source->descriptor(), name);
            if (status.kind == FileStatus::Kind::missing) continue;
            auto from = PackageFiles::openDirectoryAt(source->descriptor(), name);
            auto to = PackageFiles::openSubdirectory(r.descriptor(), name, true);
            PackageFiles::copyDirectoryTree(from, to, source->status().st_dev);
        }
        struct stat after {};
        if (::fstat(source->descriptor(), &after) != 0 || !sameDirectory(source->status(), after))
            throw PackageError::of(PackageErrorCode::fileReadUnknown, "the source package changed while it was copied");
    }
    if (!PackageFiles::flushDescriptor(r.descriptor()))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing the replacement");
    platform::fs::durable_step("replace:written");
    if (!PackageFiles::flushDirectory(parent))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing " + parent.string());

    bool swapped = swapIntoPlace(rPath, standardized);
    // The folder at rPath is now the previous package (or nothing).
    residue.dismiss();
    platform::fs::durable_step("replace:swapped");
    if (!PackageFiles::flushDirectory(parent)) {
        EditorLog::warning(kCategory, swapped ? "save replacement succeeded but could not be flushed; prior package "
                                                "retained at " + rPath.string()
                                              : "save replacement succeeded but the parent directory could not be flushed");
        return;
    }
    if (swapped && !PackageFiles::removeDirectoryTree(rPath)) {
        residue.arm();  // one more try on the way out
    }
}

}  // namespace klavora::editor
