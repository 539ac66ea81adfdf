// Reading a package: replay, the required document, earlier layouts, the metadata members.
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/persistence/package/EarlierEditorNotice.h"
#include "KlavoraEditor/persistence/package/LoadedProjectPackage.h"
#include "KlavoraEditor/persistence/package/MetadataDecoders.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/PendingCommitError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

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

struct MetadataRead {
    std::optional<nlohmann::json> value;
    bool unreadable = false;
    bool missing = false;
    std::string name;
};

// A metadata member read, decoded and checked; damage is logged and flagged, never raised.
MetadataRead readMetadata(const ProjectPackageStore::Path& package, const ProjectPackageMember& member,
                          const MetadataDecoders::Check& check, const std::string& what, const std::string& consequence) {
    auto read = ProjectPackageStore::readOptionalMetadata(member.name, member.retiredNames, package);
    MetadataRead out;
    out.name = read.name;
    if (read.kind == OptionalMetadataRead::Kind::absent) {
        out.missing = true;
        return out;
    }
    if (read.kind != OptionalMetadataRead::Kind::loaded) {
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

MetadataMemberRead ProjectPackageStore::readMetadataMember(const std::string& name,
                                                           const std::vector<std::string>& retiredNames,
                                                           const Path& package) {
    const auto* member = ProjectPackageMember::lookup(name);
    const std::int64_t limit = member ? member->byteLimit : kRetiredReadLimit;
    MetadataMemberRead result;
    result.name = name;
    std::vector<std::string> candidates{name};
    candidates.insert(candidates.end(), retiredNames.begin(), retiredNames.end());
    for (const auto& candidate : candidates) {
        auto opened = PackageFiles::openRegularFile(package / candidate);
        if (opened.kind == RegularFileOpen::Kind::missing) continue;
        result.name = candidate;
        if (opened.kind != RegularFileOpen::Kind::opened) {
            result.kind = MetadataMemberRead::Kind::unreadable;
            return result;
        }
        auto read = PackageFiles::readBounded(opened.file, limit);
        result.kind = read.kind == BoundedRead::Kind::data       ? MetadataMemberRead::Kind::found
                      : read.kind == BoundedRead::Kind::tooLarge ? MetadataMemberRead::Kind::tooLarge
                                                                 : MetadataMemberRead::Kind::unreadable;
        result.bytes = std::move(read.bytes);
        return result;
    }
    result.kind = MetadataMemberRead::Kind::absent;
    return result;
}

std::pair<std::string, std::string> ProjectPackageStore::readRequiredMetadata(
    const std::string& name, const std::vector<std::string>& retiredNames, const Path& package) {
    auto read = readMetadataMember(name, retiredNames, package);
    if (read.kind == MetadataMemberRead::Kind::tooLarge)
        corrupt("read: " + read.name + " exceeds the metadata size limit; refusing to decode");
    if (read.kind != MetadataMemberRead::Kind::found) corrupt("read: the package has no " + read.name);
    return {std::move(read.name), std::move(read.bytes)};
}

OptionalMetadataRead ProjectPackageStore::readOptionalMetadata(const std::string& name,
                                                               const std::vector<std::string>& retiredNames,
                                                               const Path& package) {
    auto read = readMetadataMember(name, retiredNames, package);
    OptionalMetadataRead result;
    result.name = read.name;
    switch (read.kind) {
    case MetadataMemberRead::Kind::found:
        result.kind = OptionalMetadataRead::Kind::loaded;
        result.bytes = std::move(read.bytes);
        break;
    case MetadataMemberRead::Kind::absent:
        result.kind = OptionalMetadataRead::Kind::absent;
        break;
    case MetadataMemberRead::Kind::tooLarge:
        EditorLog::error(kCategory, "read: " + read.name + " exceeds the metadata size limit; treating as unreadable");
        result.kind = OptionalMetadataRead::Kind::unreadable;
        break;
    case MetadataMemberRead::Kind::unreadable:
        EditorLog::error(kCategory, "read: " + read.name + " is present but unreadable; keeping it and carrying on");
        result.kind = OptionalMetadataRead::Kind::unreadable;
        break;
    }
    return result;
}

LoadedProjectPackage ProjectPackageStore::read(const Path& package) {
    if (!replayCommitJournal(package)) throw PendingCommitError();
    const auto decoders = MetadataDecoders::current();
    LoadedProjectPackage loaded;

    const auto& documentMember = ProjectPackageMember::document();
    auto [documentName, documentBytes] = readRequiredMetadata(documentMember.name, documentMember.retiredNames, package);
    auto decode = [](const std::string& bytes) {
        try {
            return ProjectFormat::decode(bytes);
        } catch (const std::exception& e) {
            EditorLog::error(kCategory, std::string("read: could not decode the timeline: ") + e.what());
            throw;
        }
    };
    if (documentName != ProjectPackageMember::document().name) {
        if (EarlierEditorNotice::isNotice(documentBytes)) {
            EditorLog::error(kCategory, "read: the package has no document.json, only the notice for earlier builds");
            throw PackageError(PackageErrorCode::fileReadCorruptFile,
                               "This project's timeline is missing from its package, so it cannot be opened. Only the "
                               "note left for earlier versions of Klavora Editor is there.");
        }
        loaded.projectFile = decode(documentBytes);
    } else {
        loaded.projectFile = decode(documentBytes);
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
