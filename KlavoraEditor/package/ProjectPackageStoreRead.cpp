// Reading a package: replay, the required document, earlier layouts, the metadata members.
#include "KlavoraEditor/foundation/EditorLog.h"
#include "KlavoraEditor/foundation/JsonReader.h"
#include "KlavoraEditor/package/EarlierEditorNotice.h"
#include "KlavoraEditor/package/LoadedProjectPackage.h"
#include "KlavoraEditor/package/MetadataDecoders.h"
#include "KlavoraEditor/package/PackageError.h"
#include "KlavoraEditor/package/PendingCommitError.h"
#include "KlavoraEditor/package/ProjectPackageStore.h"

#include <sys/stat.h>

#include <type_traits>

namespace klavora::editor {
namespace {

constexpr std::string_view kCategory = "package";
constexpr std::int64_t kRetiredReadLimit = 268'435'456;

std::optional<nlohmann::json> decodeChecked(const std::string& bytes, const MetadataDecoders::Check& check) {
    nlohmann::json value;
    if (!JsonReader::tryRead(bytes, value)) return std::nullopt;
    if (!check(value)) return std::nullopt;
    return value;
}

bool later(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// The first retired file written after the current one that decodes; an earlier build may have
// saved the package since this build did.
template <class Decode>
auto newerRetired(const ProjectPackageStore::Path& package, const ProjectPackageMember& member, Decode decode)
    -> std::optional<std::pair<std::string, typename std::invoke_result_t<Decode, const std::string&>::value_type>> {
    auto current = PackageFiles::fileStatus(package / member.name);
    if (!current.isRegular()) return std::nullopt;
    for (const auto& retired : member.retiredNames) {
        auto status = PackageFiles::fileStatus(package / retired);
        if (!status.isRegular() || !later(status.status, current.status)) continue;
        auto opened = PackageFiles::openRegularFile(package / retired);
        if (opened.kind != RegularFileOpen::Kind::opened) continue;
        auto read = PackageFiles::readBounded(opened.file, kRetiredReadLimit);
        if (read.kind != BoundedRead::Kind::data) continue;
        if (auto value = decode(read.bytes)) return std::make_pair(retired, std::move(*value));
    }
    return std::nullopt;
}

[[noreturn]] void corrupt(const std::string& line) {
    EditorLog::error(kCategory, line);
    throw PackageError::of(PackageErrorCode::fileReadCorruptFile, line);
}

// The optional read of a metadata member: bad outcomes are logged and flagged, never raised.
MemberRead readOptional(const ProjectPackageStore::Path& package, const ProjectPackageMember& member) {
    auto read = ProjectPackageStore::readMember(package, member);
    if (read.kind == MemberRead::Kind::tooLarge) {
        EditorLog::error(kCategory, "read: " + read.name + " exceeds the metadata size limit; treating as unreadable");
        read.kind = MemberRead::Kind::unreadable;
    } else if (read.kind == MemberRead::Kind::unreadable) {
        EditorLog::error(kCategory, "read: " + read.name + " is present but unreadable; keeping it and carrying on");
    }
    return read;
}

struct MetadataRead {
    std::optional<nlohmann::json> value;
    bool unreadable = false;
    bool missing = false;
    std::string name;
};

// A metadata member read, decoded and checked; damage is logged and flagged, never raised.
MetadataRead readMetadata(const ProjectPackageStore::Path& package, const ProjectPackageMember& member,
                          const MetadataDecoders::Check& check, const std::string& what, const std::string& consequence) {
    auto read = readOptional(package, member);
    MetadataRead out;
    out.name = read.name;
    if (read.kind == MemberRead::Kind::missing) {
        out.missing = true;
        return out;
    }
    if (read.kind != MemberRead::Kind::data) {
        out.unreadable = true;
        return out;
    }
    out.value = decodeChecked(read.bytes, check);
    if (!out.value) {
        EditorLog::error(kCategory, "read: could not decode " + what + " bytes=" + std::to_string(read.bytes.size()) +
                                        "; " + consequence);
        out.unreadable = true;
    }
    return out;
}

}  // namespace

MemberRead ProjectPackageStore::readMember(const Path& package, const ProjectPackageMember& member) {
    MemberRead result;
    result.name = member.name;
    for (const auto& name : member.names()) {
        auto opened = PackageFiles::openRegularFile(package / name);
        if (opened.kind == RegularFileOpen::Kind::missing) continue;
        result.name = name;
        if (opened.kind != RegularFileOpen::Kind::opened) {
            result.kind = MemberRead::Kind::unreadable;
            return result;
        }
        auto read = PackageFiles::readBounded(opened.file, member.byteLimit);
        result.kind = read.kind == BoundedRead::Kind::data       ? MemberRead::Kind::data
                      : read.kind == BoundedRead::Kind::tooLarge ? MemberRead::Kind::tooLarge
                                                                 : MemberRead::Kind::unreadable;
        result.bytes = std::move(read.bytes);
        return result;
    }
    result.kind = MemberRead::Kind::missing;
    return result;
}

LoadedProjectPackage ProjectPackageStore::read(const Path& package) {
    if (!replayCommitJournal(package)) throw PendingCommitError();
    const auto decoders = MetadataDecoders::current();
    LoadedProjectPackage loaded;

    auto document = readMember(package, ProjectPackageMember::document());
    if (document.kind == MemberRead::Kind::tooLarge)
        corrupt("read: " + document.name + " exceeds the metadata size limit; refusing to decode");
    if (document.kind != MemberRead::Kind::data) corrupt("read: the package has no " + document.name);
    auto decode = [](const std::string& bytes) {
        try {
            return ProjectFormat::decode(bytes);
        } catch (const std::exception& e) {
            EditorLog::error(kCategory, std::string("read: could not decode the timeline: ") + e.what());
            throw;
        }
    };
    if (document.name != ProjectPackageMember::document().name) {
        if (EarlierEditorNotice::isNotice(document.bytes)) {
            EditorLog::error(kCategory, "read: the package has no document.json, only the notice for earlier builds");
            throw PackageError(PackageErrorCode::fileReadCorruptFile,
                               "This project's timeline is missing from its package, so it cannot be opened. Only the "
                               "note left for earlier versions of Klavora Editor is there.");
        }
        loaded.projectFile = decode(document.bytes);
    } else {
        loaded.projectFile = decode(document.bytes);
        auto newer = newerRetired(package, ProjectPackageMember::document(), [](const std::string& bytes) {
            std::optional<ProjectFormat> out;
            if (EarlierEditorNotice::isNotice(bytes)) return out;
            try {
                out = ProjectFormat::decode(bytes);
            } catch (const std::exception&) {
            }
            return out;
        });
        if (newer) {
            EditorLog::warning(kCategory, "read: an earlier build saved " + newer->first +
                                              " after document.json; the newer timeline wins");
            loaded.projectFile = std::move(newer->second);
        }
    }

    auto library = readMetadata(package, ProjectPackageMember::library(), decoders.library, "the manifest",
                                "opening with an empty manifest");
    loaded.manifest = std::move(library.value);
    loaded.manifestUnreadable = library.unreadable;
    if (loaded.manifest && library.name == ProjectPackageMember::library().name) {
        auto newer = newerRetired(package, ProjectPackageMember::library(),
                                  [&](const std::string& bytes) { return decodeChecked(bytes, decoders.library); });
        if (newer) {
            EditorLog::warning(kCategory, "read: an earlier build saved " + newer->first +
                                              " after library.json; the newer library wins");
            loaded.manifest = std::move(newer->second);
        }
    }

    auto log = readMetadata(package, ProjectPackageMember::generationLog(), decoders.generationLog,
                            "the generation log", "keeping the original");
    loaded.generationLog = std::move(log.value);
    loaded.generationLogUnreadable = log.unreadable;

    auto shots = readMetadata(package, ProjectPackageMember::shotTakes(), decoders.shotCatalog, "shot notes",
                              "keeping the original");
    loaded.shotCatalog = std::move(shots.value);
    // Shot notes are expected from format 5 on: missing ones count as unreadable there.
    loaded.shotCatalogUnreadable = shots.unreadable || (shots.missing && loaded.projectFile.klavoraFormat >= 5);
    return loaded;
}

}  // namespace klavora::editor
