#include "KlavoraEditor/persistence/store/ProjectRevisionArchive.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"
#include "KlavoraEditor/persistence/store/ProjectListing.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "platform/folders/folders.h"
#include "platform/fs/fs.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <thread>

namespace klavora::editor {

namespace {

constexpr const char* kUnreadable = "The revision library is unreadable or too large. Its original file has been kept.";
constexpr const char* kIncompatible = "This revision library needs a compatible editor. Its original file has been kept.";
constexpr const char* kInvalidSnapshot =
    "The revision library contains an invalid snapshot. Its original file has been kept.";
constexpr const char* kBadName = "Name the revision with 1 to 80 characters on one line.";
constexpr const char* kBadFinal = "The revision library has an invalid final selection.";
constexpr const char* kStale = "The revision library changed. Reload it before trying again.";
constexpr const char* kNoRecord = "That saved revision no longer exists. Reload the library.";

constexpr std::string_view kLogCategory = "package";

// A copy of a damaged catalogue's bytes beside it, named by their digest; never fails.
void preserveDamaged(const std::filesystem::path& url) {
    try {
        auto opened = PackageFiles::openRegularFile(url);
        if (opened.kind != RegularFileOpen::Kind::opened) return;
        Sha256 hash;
        if (!PackageFiles::readExpectedBytes(opened.file, [&](const char* data, std::size_t n) {
                hash.update(data, n);
                return true;
            }))
            return;
        auto digest = hash.hexDigest();
        auto name = url.stem().string() + "-unreadable-" + digest + ".json";
        auto target = url.parent_path() / name;
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) return;
        auto temporary = PackageFiles::copyToTemporaryFile(opened.file, url.parent_path(), "." + name + ".copy-", digest);
        try {
            platform::fs::rename_noreplace(temporary, target);
            EditorLog::warning(kLogCategory, "revisions: damaged library kept as " + name);
        } catch (const std::exception&) {
            std::filesystem::remove(temporary, error);
        }
    } catch (const std::exception& error) {
        EditorLog::error(kLogCategory, std::string("revisions: damaged library could not be copied: ") + error.what());
    }
}

[[noreturn]] void refuseDamaged(const std::filesystem::path& url, const char* message) {
    preserveDamaged(url);
    throw RevisionIssue(message);
}

bool isTrimmed(char32_t c) {
    if (c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    return QChar::category(c) == QChar::Separator_Space;
}

bool isForbidden(char32_t c) {
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
    auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

std::size_t indexOfRecord(const std::string& id, const std::vector<SavedEditRevision>& records) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].id == id) return i;
    throw RevisionIssue(kNoRecord);
}

std::optional<std::string> fontDigest(const SavedEditRevision& record) {
    if (!record.fontStamps) return std::nullopt;
    return ProjectRevisionArchive::fontStampsDigest(*record.fontStamps);
}

void checkGenerationLog(const std::string& bytes) {
    auto log = JsonReader::read(bytes);
    auto version = log.find("version");
    auto entries = log.find("entries");
    if (!log.is_object() || version == log.end() || !version->is_number_integer() || entries == log.end() ||
        !entries->is_array())
        throw DecodingError("generationLog", "expected a generation log with version and entries");
}

template <typename Step>
auto withLibraryLock(const std::filesystem::path& url, const CancellationToken& cancellation, Step step) {
    for (;;) {
        cancellation.check();
        if (auto lease = PackagePublicationLease::tryAcquire(std::vector<std::filesystem::path>{url})) return step();
        for (int slice = 0; slice < 10; ++slice) {
            cancellation.check();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

std::string encodeLimited(const RevisionCatalog& catalog) {
    auto bytes = CanonicalJsonWriter::write(catalog.toJson());
    if (static_cast<std::int64_t>(bytes.size()) > ProjectRevisionArchive::kFileLimit)
        throw RevisionIssue("The local revision library has reached its 64 MiB limit.");
    return bytes;
}

}  // namespace

RevisionCatalog ProjectRevisionArchive::load(const Path& url, const CancellationToken& cancellation) {
    return withLibraryLock(url, cancellation, [&] { return readCatalog(url, cancellation); });
}

ProjectRevisionArchive::ExportLabels ProjectRevisionArchive::exportLabels(const Path& url,
                                                                          const std::optional<ExportLabels>& previous,
                                                                          const CancellationToken& cancellation) {
    return withLibraryLock(url, cancellation, [&] { return readLabels(url, previous, cancellation); });
}

RevisionCatalog ProjectRevisionArchive::apply(const Change& change, const Path& url, std::int64_t expectedRevision,
                                              const CancellationToken& cancellation) {
    return withLibraryLock(url, cancellation, [&] { return applyAndWrite(change, url, expectedRevision, cancellation); });
}

RevisionCatalog ProjectRevisionArchive::readCatalog(const Path& url, const CancellationToken& cancellation) {
    cancellation.check();
    auto opened = PackageFiles::openRegularFile(url);
    if (opened.kind == RegularFileOpen::Kind::missing) return RevisionCatalog{};
    if (opened.kind != RegularFileOpen::Kind::opened) throw RevisionIssue(kUnreadable);  // a link is not ours to copy
    if (opened.file.status().st_size > kFileLimit) refuseDamaged(url, kUnreadable);
    auto read = PackageFiles::readBounded(opened.file, kFileLimit);
    if (read.kind != BoundedRead::Kind::data) refuseDamaged(url, kUnreadable);
    RevisionCatalog catalog;
    try {
        catalog = RevisionCatalog::fromJson(JsonReader::read(read.bytes, static_cast<std::size_t>(kFileLimit)));
    } catch (const std::exception&) {
        preserveDamaged(url);
        throw;
    }
    if (catalog.version != 1 || catalog.revision < 0 || catalog.records.size() > kMaxRecords)
        refuseDamaged(url, kIncompatible);
    std::vector<std::string> seen;
    for (const auto& record : catalog.records) {
        cancellation.check();
        auto id = ProjectListing::canonicalUuid(record.id);
        if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) refuseDamaged(url, kInvalidSnapshot);
        seen.push_back(*id);
        std::string digest;
        try {
            digest = Sha256::hex(record.source.canonicalData(cancellation));
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception&) {
            preserveDamaged(url);
            throw;
        }
        if (digest != record.sourceDigest) refuseDamaged(url, kInvalidSnapshot);
        auto timelines = record.source.timelineIds();
        if (std::find(timelines.begin(), timelines.end(), record.timelineId) == timelines.end())
            refuseDamaged(url, kInvalidSnapshot);
        if (!validName(record.name)) refuseDamaged(url, kBadName);
        try {
            checkGenerationLog(record.source.generationLog);
        } catch (const std::exception&) {
            preserveDamaged(url);
            throw;
        }
    }
    if (catalog.finalId) {
        auto match = std::find_if(catalog.records.begin(), catalog.records.end(),
                                  [&](const SavedEditRevision& r) { return r.id == *catalog.finalId && r.approvedAt; });
        if (match == catalog.records.end()) refuseDamaged(url, kBadFinal);
    }
    return catalog;
}

ProjectRevisionArchive::ExportLabels ProjectRevisionArchive::readLabels(const Path& url,
                                                                        const std::optional<ExportLabels>& previous,
                                                                        const CancellationToken& cancellation) {
    auto before = identity(url);
    if (previous && previous->url == url && before && previous->stamp && *before == *previous->stamp) return *previous;
    auto catalog = readCatalog(url, cancellation);
    auto after = identity(url);
    ExportLabels labels;
    labels.url = url;
    if (before && after && *before == *after) labels.stamp = after;
    labels.revision = catalog.revision;
    for (const auto& record : catalog.records) {
        labels.labels.push_back(ExportRevisionLabel{record.id, record.name, record.sourceDigest,
                                                    record.approvedAt.has_value(),
                                                    catalog.finalId && *catalog.finalId == record.id, fontDigest(record)});
    }
    return labels;
}

RevisionCatalog ProjectRevisionArchive::applyAndWrite(const Change& change, const Path& url,
                                                      std::int64_t expectedRevision,
                                                      const CancellationToken& cancellation) {
    auto catalog = readCatalog(url, cancellation);
    if (catalog.revision != expectedRevision) throw RevisionIssue(kStale);
    auto& records = catalog.records;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Save>) {
                auto digest = Sha256::hex(c.source.canonicalData(cancellation));
                auto timelines = c.source.timelineIds();
                if (std::find(timelines.begin(), timelines.end(), c.timelineId) == timelines.end())
                    throw RevisionIssue("The captured timeline is unavailable.");
                if (records.size() >= kMaxRecords)
                    throw RevisionIssue("This project holds 64 saved revisions. Remove one before saving another.");
                auto name = validName(c.name);
                if (!name) throw RevisionIssue(kBadName);
                SavedEditRevision record;
                record.id = Uuid::randomString();
                record.name = *name;
                record.createdAt = ProjectListing::now();
                record.timelineId = c.timelineId;
                record.sourceDigest = digest;
                record.source = c.source;
                record.fontStamps = fontStampsOf()(c.source.project);
                records.push_back(std::move(record));
            } else if constexpr (std::is_same_v<C, Rename>) {
                auto& record = records[indexOfRecord(c.id, records)];
                auto name = validName(c.name);
                if (!name) throw RevisionIssue(kBadName);
                record.name = *name;
            } else if constexpr (std::is_same_v<C, Approve>) {
                auto& record = records[indexOfRecord(c.id, records)];
                if (c.approved) {
                    if (!record.source.changedSourceFiles(true, cancellation).empty())
                        throw RevisionIssue("Source files changed since this snapshot. Save a new revision before approving it.");
                    record.approvedAt = ProjectListing::now();
                } else {
                    if (catalog.finalId == record.id)
                        throw RevisionIssue("Clear the final selection before removing its approval.");
                    record.approvedAt.reset();
                }
            } else if constexpr (std::is_same_v<C, SelectFinal>) {
                if (!c.id) {
                    catalog.finalId.reset();
                    return;
                }
                auto& record = records[indexOfRecord(*c.id, records)];
                if (!record.approvedAt) throw RevisionIssue("Approve the saved revision before selecting it as final.");
                if (!record.source.changedSourceFiles(true, cancellation).empty())
                    throw RevisionIssue(
                        "Source files changed since this snapshot. Save a new revision before selecting a final.");
                catalog.finalId = *c.id;
            } else {
                indexOfRecord(c.id, records);
                if (catalog.finalId == c.id) throw RevisionIssue("Clear the final selection before deleting that revision.");
                std::erase_if(records, [&](const SavedEditRevision& r) { return r.id == c.id; });
            }
        },
        change);
    if (expectedRevision == std::numeric_limits<std::int64_t>::max())
        throw RevisionIssue("The revision library needs repair.");
    catalog.revision = expectedRevision + 1;
    auto bytes = encodeLimited(catalog);
    cancellation.check();
    std::filesystem::create_directories(url.parent_path());
    platform::fs::atomic_write(url, bytes, 0600);
    return catalog;
}

std::optional<ProjectRevisionArchive::FileIdentity> ProjectRevisionArchive::identity(const Path& url) {
    struct stat st {};
    if (::lstat(url.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{static_cast<std::int64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                        st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::optional<std::string> ProjectRevisionArchive::validName(const std::string& name) {
    auto text = QString::fromStdString(name);
    auto codePoints = text.toUcs4();
    std::size_t begin = 0;
    std::size_t end = static_cast<std::size_t>(codePoints.size());
    while (begin < end && isTrimmed(codePoints[begin])) ++begin;
    while (end > begin && isTrimmed(codePoints[end - 1])) --end;
    for (std::size_t i = begin; i < end; ++i)
        if (isForbidden(codePoints[i])) return std::nullopt;
    auto trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()) + begin, static_cast<qsizetype>(end - begin));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    std::size_t count = 0;
    while (graphemes.toNextBoundary() != -1) ++count;
    if (count < 1 || count > 80) return std::nullopt;
    return trimmed.toStdString();
}

std::optional<ProjectRevisionArchive::Path> ProjectRevisionArchive::libraryURL(const std::string& projectId) {
    auto support = platform::folders::application_support();
    if (!support || projectId.empty()) return std::nullopt;
    return Path(*support) / "KlavoraEditor" / "revisions-v1" / (Sha256::hex(projectId) + ".json");
}

std::optional<std::string> ProjectRevisionArchive::fontStampsDigest(const std::map<std::string, SourceStamp>& stamps) {
    nlohmann::json fonts = nlohmann::json::object();
    for (const auto& [path, stamp] : stamps) fonts[path] = stamp.toJson();
    try {
        return Sha256::hex(CanonicalJsonWriter::write(fonts));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::function<std::map<std::string, SourceStamp>(const nlohmann::json&)>& ProjectRevisionArchive::fontStampsOf() {
    static std::function<std::map<std::string, SourceStamp>(const nlohmann::json&)> provider =
        [](const nlohmann::json&) { return std::map<std::string, SourceStamp>{}; };
    return provider;
}

}  // namespace klavora::editor
