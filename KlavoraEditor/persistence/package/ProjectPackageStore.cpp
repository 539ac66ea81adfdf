#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PendingCommitError.h"
#include "platform/fs/durable_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace klavora::editor {
namespace {

constexpr std::string_view kCategory = "package";
constexpr std::int64_t kJournalLimit = 1'048'576;

void warn(const std::string& message) { EditorLog::warning(kCategory, message); }
void fail(const std::string& message) { EditorLog::error(kCategory, message); }

std::string stagingName() { return std::string(packageNames::staging); }
std::string journalName() { return std::string(packageNames::journal); }

// Missing or removed afterwards; false when it cannot be inspected or stays.
bool clearStaging(const ProjectPackageStore::Path& package, bool flush = true) {
    auto staging = package / stagingName();
    auto status = PackageFiles::fileStatus(staging);
    if (status.kind == FileStatus::Kind::failed) return false;
    if (status.kind == FileStatus::Kind::missing) return true;
    PackageFiles::removeDirectoryTree(staging, flush);
    return PackageFiles::fileStatus(staging).kind == FileStatus::Kind::missing;
}

bool deleteJournal(const ProjectPackageStore::Path& package) {
    return ::unlink((package / journalName()).c_str()) == 0 || errno == ENOENT;
}

}  // namespace

void ProjectPackageStore::ensurePackageDirectory(const Path& package) {
    auto status = PackageFiles::fileStatus(package);
    if (status.kind == FileStatus::Kind::failed) throw PackageError::posix(status.error, "inspecting the package");
    if (status.exists()) {
        if (!status.isDirectory()) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "the package is not a folder");
        PackageFiles::openDirectory(package);
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(package, ec);
    if (ec) throw PackageError::posix(ec.value(), "creating the package");
    PackageFiles::openDirectory(package);
    if (!PackageFiles::flushDirectory(PackageFiles::resolvedPath(package).parent_path()))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing the package's parent folder");
}

namespace {

// Each staged file is flushed; the staging folder is flushed once after the last one.
void stageMember(std::string_view bytes, const std::string& name, const ProjectPackageStore::Path& staging) {
    ProjectPackageStore::checkPackageFileSize(bytes, name);
    PackageFiles::writeMember(bytes, name, staging, false);
    platform::fs::durable_step("save:staged:" + name);
}

// The poster bytes of a regular file within its limit, read completely.
std::optional<std::string> readRegularWithin(const ProjectPackageStore::Path& path, std::int64_t limit) {
    auto opened = PackageFiles::openRegularFile(path);
    if (opened.kind != RegularFileOpen::Kind::opened) return std::nullopt;
    auto read = PackageFiles::readBounded(opened.file, limit);
    if (read.kind != BoundedRead::Kind::data) return std::nullopt;
    return std::move(read.bytes);
}

bool promoteReplace(const CommitDirective& directive, const ProjectPackageStore::Path& package, std::string& message) {
    const auto& name = directive.name;
    auto staging = package / stagingName();
    auto staged = PackageFiles::openRegularFile(staging / name);
    auto limit = ProjectPackageMember::sizeLimit(name);
    if (staged.kind == RegularFileOpen::Kind::missing) {
        // An earlier attempt may have promoted it already.
        auto live = PackageFiles::openRegularFile(package / name);
        if (live.kind == RegularFileOpen::Kind::opened && limit && live.file.status().st_size <= *limit) return true;
        message = name + " is missing from staging and has no safe live replacement";
        return false;
    }
    if (staged.kind != RegularFileOpen::Kind::opened) {
        message = "staged " + name + " is not a readable regular file; refusing replay";
        return false;
    }
    if (!limit || staged.file.status().st_size > *limit) {
        message = "staged " + name + " exceeds its size limit";
        return false;
    }
    // A second name for the staged file keeps it in staging for a later replay without copying its
    // bytes; where links are not available the bytes are copied and verified.
    ProjectPackageStore::Path temporary = staging / (".promote-" + name + "-" + Uuid::randomString());
    if (::link((staging / name).c_str(), temporary.c_str()) != 0) {
        try {
            temporary = PackageFiles::copyToTemporaryFile(staged.file, staging, ".promote-" + name + "-");
        } catch (const std::exception& e) {
            message = "promoting " + name + " failed: " + e.what();
            return false;
        }
    }
    if (::rename(temporary.c_str(), (package / name).c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        message = "promoting " + name + " failed: " + PackageError::posix(error, "rename").what();
        return false;
    }
    // The package folder is flushed once after all promotions; until then the journal and the
    // staged files are what a replay works from.
    platform::fs::durable_step("commit:promoted:" + name);
    return true;
}

bool removeCover(const std::string& name, const ProjectPackageStore::Path& package) {
    auto status = PackageFiles::fileStatus(package / name);
    if (status.kind == FileStatus::Kind::missing) return true;
    if (status.kind == FileStatus::Kind::failed) {
        fail("package commit: cover leaf " + name + " cannot be inspected");
        return false;
    }
    if (status.isDirectory()) {
        fail("package commit: cover leaf " + name + " is a directory; refusing removal");
        return false;
    }
    if (::unlink((package / name).c_str()) != 0 && errno != ENOENT) {
        fail("package commit: removing cover " + name + " failed");
        return false;
    }
    if (!PackageFiles::flushDirectory(package)) {
        fail("package commit: cover removal could not be flushed");
        return false;
    }
    platform::fs::durable_step("commit:removed:" + name);
    return true;
}

}  // namespace

void ProjectPackageStore::checkPackageFileSize(std::string_view bytes, const std::string& name) {
    auto limit = ProjectPackageMember::sizeLimit(name);
    if (limit && static_cast<std::int64_t>(bytes.size()) > *limit) {
        fail("save: " + name + " exceeds its package-file size limit");
        throw PackageError::of(PackageErrorCode::fileWriteOutOfSpace, name + " exceeds its size limit");
    }
}

bool ProjectPackageStore::mayWriteEarlierEditorNotice(const Path& package) {
    auto status = PackageFiles::fileStatus(package / std::string(packageNames::earlierNotice));
    if (status.kind == FileStatus::Kind::failed) {
        warn("package: project.json cannot be inspected; no notice written");
        return false;
    }
    if (status.isDirectory()) {
        warn("package: project.json is a directory; no notice written");
        return false;
    }
    return true;
}

void ProjectPackageStore::save(const PackageSnapshot& snapshot, const Path& package) {
    ensurePackageDirectory(package);
    if (!replayCommitJournal(package)) throw PendingCommitError();
    auto staging = package / stagingName();
    auto status = PackageFiles::fileStatus(staging);
    if (status.kind == FileStatus::Kind::failed)
        throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "staging cannot be inspected");
    if (status.exists() && !clearStaging(package))
        throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "staging cannot be cleared");
    if (::mkdir(staging.c_str(), 0777) != 0) throw PackageError::posix(errno, "creating .staging");
    PackageFiles::openDirectory(staging);
    platform::fs::durable_step("save:staging-created");

    std::vector<CommitDirective> directives;
    auto replace = [&](const std::string& name) { directives.push_back({CommitDirective::Kind::replace, name}); };
    try {
        stageMember(snapshot.timeline, "document.json", staging);
        replace("document.json");
        // A notice already in place is left as it is: it never changes.
        bool noticeInPlace = false;
        if (mayWriteEarlierEditorNotice(package)) {
            noticeInPlace = readRegularWithin(package / std::string(packageNames::earlierNotice), 1024) ==
                            EarlierEditorNotice::encoded();
            if (!noticeInPlace) {
                stageMember(EarlierEditorNotice::encoded(), std::string(packageNames::earlierNotice), staging);
                replace(std::string(packageNames::earlierNotice));
            }
        }
        if (snapshot.manifest) {
            stageMember(*snapshot.manifest, "library.json", staging);
            replace("library.json");
        }
        if (snapshot.generationLog) {
            stageMember(*snapshot.generationLog, "generation-log.json", staging);
            replace("generation-log.json");
        }
        if (snapshot.shotCatalog) {
            stageMember(*snapshot.shotCatalog, "shot-takes.json", staging);
            replace("shot-takes.json");
        }
        if (snapshot.thumbnail) {
            stageMember(*snapshot.thumbnail, "poster.jpg", staging);
            replace("poster.jpg");
        } else if (snapshot.removeThumbnail) {
            auto removals = coverRemovalDirectives(package);
            directives.insert(directives.end(), removals.begin(), removals.end());
        } else if (auto bytes = legacyThumbnailBytes(package)) {
            stageMember(*bytes, "poster.jpg", staging);
            replace("poster.jpg");
        }
        std::set<std::string> kept;
        if (noticeInPlace) kept.insert(std::string(packageNames::earlierNotice));
        auto retirements = retireDirectives(directives, package, kept);
        directives.insert(directives.end(), retirements.begin(), retirements.end());
        if (!PackageFiles::flushDirectory(staging))
            throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing .staging");
    } catch (...) {
        clearStaging(package);
        throw;
    }
    commitStaged(directives, package);
}

std::vector<CommitDirective> ProjectPackageStore::coverRemovalDirectives(const Path& package) {
    std::vector<CommitDirective> directives{{CommitDirective::Kind::removeCover, "poster.jpg"}};
    auto old = PackageFiles::fileStatus(package / "thumbnail.jpg");
    if (old.exists() && !old.isDirectory()) directives.push_back({CommitDirective::Kind::removeCover, "thumbnail.jpg"});
    return directives;
}

std::vector<CommitDirective> ProjectPackageStore::retireDirectives(const std::vector<CommitDirective>& directives,
                                                                   const Path& package,
                                                                   const std::set<std::string>& kept) {
    auto has = [&](CommitDirective::Kind kind, const std::string* name) {
        return std::any_of(directives.begin(), directives.end(), [&](const CommitDirective& d) {
            return d.kind == kind && (!name || d.name == *name);
        });
    };
    const bool coverRemoval = has(CommitDirective::Kind::removeCover, nullptr);
    std::vector<CommitDirective> retirements;
    for (const auto& member : ProjectPackageMember::all()) {
        if (member.retiredNames.empty()) continue;
        bool due = has(CommitDirective::Kind::replace, &member.name);
        if (!due && member == ProjectPackageMember::poster() && !coverRemoval)
            due = PackageFiles::openRegularFile(package / member.name).kind == RegularFileOpen::Kind::opened;
        if (!due) continue;
        for (const auto& retired : member.retiredNames) {
            if (has(CommitDirective::Kind::replace, &retired) || kept.count(retired)) continue;
            auto old = PackageFiles::fileStatus(package / retired);
            if (old.exists() && !old.isDirectory()) retirements.push_back({CommitDirective::Kind::retire, retired});
        }
    }
    return retirements;
}

std::optional<std::string> ProjectPackageStore::legacyThumbnailBytes(const Path& package) {
    if (PackageFiles::fileStatus(package / "poster.jpg").kind != FileStatus::Kind::missing) return std::nullopt;
    return readRegularWithin(package / "thumbnail.jpg", ProjectPackageMember::poster().byteLimit);
}

void ProjectPackageStore::commitStaged(const std::vector<CommitDirective>& directives, const Path& package) {
    if (directives.empty()) {
        if (!clearStaging(package))
            throw PackageError::of(PackageErrorCode::fileWriteNoPermission, "staging cannot be removed");
        return;
    }
    PackageFiles::writeMember(CommitDirective::encodeJournal(directives), journalName(), package);
    platform::fs::durable_step("commit:journal-written");
    if (!promoteStaged(directives, package))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "promoting the staged members");
    if (!PackageFiles::flushDirectory(package))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing the promoted members");
    platform::fs::durable_step("commit:promotion-flushed");
    // Removing staging and deleting the journal share the final flush: a crash between them leaves
    // either staging without a journal or a journal whose members are all in place, and the next
    // replay finishes both.
    if (!clearStaging(package, false)) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "removing .staging");
    platform::fs::durable_step("commit:staging-removed");
    if (!deleteJournal(package)) throw PackageError::of(PackageErrorCode::fileWriteUnknown, "deleting .commit");
    platform::fs::durable_step("commit:journal-deleted");
    if (!PackageFiles::flushDirectory(package))
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "flushing the package");
}

bool ProjectPackageStore::promoteStaged(const std::vector<CommitDirective>& directives, const Path& package) {
    bool replacesDocument = std::any_of(directives.begin(), directives.end(), [](const CommitDirective& d) {
        return d.kind == CommitDirective::Kind::replace && d.name == "document.json";
    });
    bool ok = true;
    for (const auto& directive : directives) {
        switch (directive.kind) {
        case CommitDirective::Kind::replace: {
            std::string message;
            if (promoteReplace(directive, package, message)) break;
            if (directive.name == packageNames::earlierNotice && replacesDocument) {
                warn("package commit: " + message + "; the notice for earlier builds was not written");
            } else {
                fail("package commit: " + message);
                ok = false;
            }
            break;
        }
        case CommitDirective::Kind::removeCover:
            if (!removeCover(directive.name, package)) ok = false;
            break;
        case CommitDirective::Kind::retire:
            if (const auto* member = ProjectPackageMember::lookup(directive.name))
                retireMember(directive.name, member->name, package);
            break;
        }
    }
    return ok;
}

bool ProjectPackageStore::retireMember(const std::string& retiredName, const std::string& currentName,
                                       const Path& package) {
    auto status = PackageFiles::fileStatus(package / retiredName);
    if (status.kind == FileStatus::Kind::failed) {
        warn("package: " + retiredName + " cannot be inspected; left in place");
        return false;
    }
    if (status.isDirectory()) {
        warn("package: " + retiredName + " is a directory; left in place");
        return false;
    }
    if (status.kind == FileStatus::Kind::missing) return false;
    if (PackageFiles::openRegularFile(package / currentName).kind != RegularFileOpen::Kind::opened) {
        warn("package: kept " + retiredName + " because " + currentName + " is not in place");
        return false;
    }
    if (::unlink((package / retiredName).c_str()) != 0) {
        if (errno != ENOENT) warn("package: " + retiredName + " could not be retired; left in place");
        return false;
    }
    if (!PackageFiles::flushDirectory(package)) warn("package: retiring " + retiredName + " could not be flushed");
    platform::fs::durable_step("commit:retired:" + retiredName);
    return true;
}

bool ProjectPackageStore::replayCommitJournal(const Path& package) {
    auto journal = PackageFiles::openRegularFile(package / journalName());
    if (journal.kind == RegularFileOpen::Kind::missing) {
        if (PackageFiles::fileStatus(package / journalName()).kind != FileStatus::Kind::missing) {
            fail("package commit journal exists but is unreadable; refusing until it can be read");
            return false;
        }
        return clearStaging(package);
    }
    if (journal.kind != RegularFileOpen::Kind::opened) {
        fail("package commit journal exists but is unreadable; refusing until it can be read");
        return false;
    }
    auto read = PackageFiles::readBounded(journal.file, kJournalLimit);
    if (read.kind == BoundedRead::Kind::tooLarge) {
        fail("package commit journal is implausibly large; refusing replay");
        return false;
    }
    if (read.kind != BoundedRead::Kind::data) {
        fail("package commit journal exists but is unreadable; refusing until it can be read");
        return false;
    }
    if (!Utf8::isValid(read.bytes)) {
        fail("package commit journal is not UTF-8; refusing replay");
        return false;
    }
    std::vector<std::string> lines;
    {
        std::size_t start = 0;
        for (;;) {
            auto end = read.bytes.find('\n', start);
            lines.push_back(read.bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (read.bytes.empty() || std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.empty(); })) {
        fail("package commit journal is empty; refusing replay");
        return false;
    }
    auto directives = CommitDirective::parseCommitDirectives(lines);
    if (!directives) {
        fail("package commit journal contains an unsafe or conflicting directive; refusing replay");
        return false;
    }
    if (!CommitDirective::publishesDocument(*directives)) {
        fail("package commit journal publishes no document.json; refusing replay");
        return false;
    }
    auto staging = PackageFiles::fileStatus(package / stagingName());
    std::vector<std::string> staged;
    if (staging.kind == FileStatus::Kind::failed) {
        fail("package commit staging cannot be inspected; refusing replay");
        return false;
    }
    if (staging.exists()) {
        if (!staging.isDirectory()) {
            fail("package commit staging is not a directory; refusing replay");
            return false;
        }
        try {
            auto dir = PackageFiles::openDirectory(package / stagingName());
            staged = PackageFiles::listDirectory(dir.descriptor());
        } catch (const std::exception&) {
            fail("package commit staging exists but cannot be enumerated; refusing replay");
            return false;
        }
    }
    for (const auto& name : staged) {
        if (!ProjectPackageMember::isMemberName(name)) continue;
        bool named = std::any_of(directives->begin(), directives->end(), [&](const CommitDirective& d) {
            return d.kind == CommitDirective::Kind::replace && d.name == name;
        });
        if (!named) {
            fail("package commit journal is missing staged entries; refusing replay");
            return false;
        }
    }
    if (!promoteStaged(*directives, package)) {
        fail("package commit replay incomplete; leaving the journal for the next attempt");
        return false;
    }
    if (!PackageFiles::flushDirectory(package)) {
        fail("package commit replay could not flush promoted entries");
        return false;
    }
    platform::fs::durable_step("replay:promotion-flushed");
    if (!clearStaging(package)) return false;
    platform::fs::durable_step("replay:staging-removed");
    if (!deleteJournal(package)) return false;
    platform::fs::durable_step("replay:journal-deleted");
    return PackageFiles::flushDirectory(package);
}

std::optional<ProjectPackageStore::Date> ProjectPackageStore::writePoster(const Path& package, std::string_view bytes) {
    if (!replayCommitJournal(package)) throw PendingCommitError();
    const auto& poster = ProjectPackageMember::poster();
    if (auto current = readRegularWithin(package / poster.name, poster.byteLimit); current && *current == bytes) {
        if (retireMember("thumbnail.jpg", poster.name, package)) return contentModificationDate(package / poster.name);
        return std::nullopt;
    }
    checkPackageFileSize(bytes, poster.name);
    PackageFiles::writeMember(bytes, poster.name, package);
    retireMember("thumbnail.jpg", poster.name, package);
    return contentModificationDate(package / poster.name);
}

std::optional<ProjectPackageStore::Date> ProjectPackageStore::contentModificationDate(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return Date(std::chrono::duration_cast<Date::duration>(since));
}

}  // namespace klavora::editor
