#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/persistence/package/PackageFiles.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "platform/fs/fs.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <regex>
#include <system_error>
#include <unistd.h>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInvalid = "The export source record is invalid or needs a compatible editor.";
constexpr const char* kUnreadable = "The source record is missing, unreadable or too large.";

const nlohmann::json& member(const nlohmann::json& value, const char* key) {
    const auto found = value.find(key);
    if (found == value.end()) throw DecodingError(key, "missing");
    return *found;
}

std::string text(const nlohmann::json& value, const char* key) {
    const auto& found = member(value, key);
    if (!found.is_string()) throw DecodingError(key, "expected a string");
    return found.get<std::string>();
}

bool boolean(const nlohmann::json& value, const char* key) {
    const auto& found = member(value, key);
    if (!found.is_boolean()) throw DecodingError(key, "expected a Boolean");
    return found.get<bool>();
}

bool isUuid(const std::string& text) {
    static const std::regex pattern("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
    return std::regex_match(text, pattern);
}

ExportRevisionLabel labelFromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("revision", "expected an object");
    ExportRevisionLabel label;
    label.id = text(value, "id");
    label.name = text(value, "name");
    label.sourceDigest = text(value, "sourceDigest");
    label.approved = boolean(value, "approved");
    label.isFinal = boolean(value, "isFinal");
    if (const auto found = value.find("fontDigest"); found != value.end() && !found->is_null()) {
        if (!found->is_string()) throw DecodingError("fontDigest", "expected a string");
        label.fontDigest = found->get<std::string>();
    }
    return label;
}

}  // namespace

nlohmann::json ExportSourceRecord::toJson() const {
    nlohmann::json out = {{"version", version},
                          {"id", id},
                          {"submittedAt", submittedAt},
                          {"outputName", outputName},
                          {"outputDigest", outputDigest},
                          {"sourceDigest", sourceDigest},
                          {"timelineId", timelineId},
                          {"settings", settings},
                          {"revisionCatalogLoaded", revisionCatalogLoaded},
                          {"changedSourceIds", changedSourceIds},
                          {"snapshot", snapshot.toJson()}};
    if (revision) out["revision"] = revision->toJson();
    return out;
}

ExportSourceRecord ExportSourceRecord::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("record", "expected an object");
    ExportSourceRecord record;
    const auto& v = member(value, "version");
    if (!v.is_number_integer()) throw DecodingError("version", "expected an integer");
    record.version = v.get<int64_t>();
    record.id = text(value, "id");
    const auto& submitted = member(value, "submittedAt");
    if (!submitted.is_number()) throw DecodingError("submittedAt", "expected a number");
    record.submittedAt = submitted.get<double>();
    record.outputName = text(value, "outputName");
    record.outputDigest = text(value, "outputDigest");
    record.sourceDigest = text(value, "sourceDigest");
    record.timelineId = text(value, "timelineId");
    const auto& settings = member(value, "settings");
    if (!settings.is_object()) throw DecodingError("settings", "expected an object");
    for (const auto& [key, entry] : settings.items()) {
        if (!entry.is_string()) throw DecodingError("settings", "expected strings");
        record.settings[key] = entry.get<std::string>();
    }
    if (const auto found = value.find("revision"); found != value.end() && !found->is_null()) record.revision = labelFromJson(*found);
    record.revisionCatalogLoaded = boolean(value, "revisionCatalogLoaded");
    const auto& changed = member(value, "changedSourceIds");
    if (!changed.is_array()) throw DecodingError("changedSourceIds", "expected an array");
    for (const auto& entry : changed) {
        if (!entry.is_string()) throw DecodingError("changedSourceIds", "expected strings");
        record.changedSourceIds.push_back(entry.get<std::string>());
    }
    record.snapshot = EditSourceSnapshot::fromJson(member(value, "snapshot"));
    return record;
}

std::string ExportSourceRecord::encoded() const { return CanonicalJsonWriter::write(toJson()); }

const ExportSourceRecord& ExportSourceRecord::validated(const CancellationToken& cancellation) const {
    if (version != 1 || !isUuid(id)) throw RevisionIssue(kInvalid);
    if (outputName.empty() || fs::path(outputName).filename().string() != outputName || outputName == "." ||
        outputName == ".." || outputName.find('/') != std::string::npos || outputName.find('\0') != std::string::npos)
        throw RevisionIssue(kInvalid);
    if (!Sha256::isHexDigest(outputDigest)) throw RevisionIssue(kInvalid);
    if (Sha256::hex(snapshot.canonicalData(cancellation)) != sourceDigest) throw RevisionIssue(kInvalid);
    const auto ids = snapshot.timelineIds();
    if (std::find(ids.begin(), ids.end(), timelineId) == ids.end()) throw RevisionIssue(kInvalid);
    if (revision && revision->sourceDigest != sourceDigest) throw RevisionIssue(kInvalid);
    return *this;
}

fs::path ExportSourceRecord::write(const ExportSourceRecord& record, const fs::path& output) {
    const std::string bytes = record.encoded();
    if (bytes.size() > maximumByteCount) throw RevisionIssue("The export source record is too large.");
    const fs::path directory = output.parent_path();
    const fs::path final = directory / ("source-" + record.id + ".klsource.json");
    const fs::path temporary = directory / ("." + record.id + ".source.partial");
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    } cleanup{temporary};
    const bool written = PackageFiles::writeAll(descriptor, bytes.data(), bytes.size());
    const bool flushed = written && PackageFiles::flushDescriptor(descriptor);
    const int saved = errno;
    if (::close(descriptor) != 0 || !flushed)
        throw std::system_error(flushed ? errno : saved, std::generic_category(), "cannot write " + temporary.string());
    try {
        platform::fs::rename_noreplace(temporary, final);
    } catch (const std::system_error&) {
        throw std::runtime_error("The export source record could not be saved.");
    }
    return final;
}

ExportSourceRecord ExportSourceRecord::read(const fs::path& recordFile, const CancellationToken& cancellation) {
    RegularFileOpen opened = PackageFiles::openRegularFile(recordFile);
    if (opened.kind != RegularFileOpen::Kind::opened) throw RevisionIssue(kUnreadable);
    if (opened.file.status().st_size > static_cast<off_t>(maximumByteCount)) throw RevisionIssue(kUnreadable);
    const BoundedRead read = PackageFiles::readBounded(opened.file, static_cast<std::int64_t>(maximumByteCount));
    if (read.kind != BoundedRead::Kind::data) throw RevisionIssue(kUnreadable);
    ExportSourceRecord record = fromJson(JsonReader::read(read.bytes));
    record.validated(cancellation);
    return record;
}

ExportSourceInspection loadExportSource(const fs::path& recordFile, const std::optional<fs::path>& output, bool verifyOutput,
                                        const CancellationToken& cancellation) {
    ExportSourceInspection inspection;
    inspection.record = ExportSourceRecord::read(recordFile, cancellation);
    inspection.output = output ? *output : recordFile.parent_path() / inspection.record.outputName;
    std::error_code ec;
    inspection.outputExists = fs::exists(inspection.output, ec);
    if (verifyOutput && inspection.outputExists)
        inspection.outputMatches = sha256HexOfFile(inspection.output, {}, cancellation) == inspection.record.outputDigest;
    const auto& library = inspection.record.snapshot.library;
    if (const auto entries = library.find("entries"); entries != library.end() && entries->is_array()) {
        for (const auto& entry : *entries) {
            const nlohmann::json* path = EditSourceSnapshot::entrySource(entry, "external", "absolutePath");
            if (!path || !path->is_string() || !fs::exists(path->get<std::string>(), ec)) ++inspection.missingMediaCount;
        }
    }
    inspection.changedMediaCount =
        static_cast<int64_t>(inspection.record.snapshot.changedSourceFiles(true, cancellation).size());
    return inspection;
}

ExportSourceOutcome recordExportSource(const ExportSourceRecord& record, const fs::path& output) {
    try {
        const fs::path file = ExportSourceRecord::write(record, output);
        return ExportSourceOutcome::recorded(file.string(), !record.changedSourceIds.empty());
    } catch (const std::exception& error) {
        return ExportSourceOutcome::notSaved(error.what());
    }
}

std::string sha256HexOfFile(const fs::path& file, const std::function<void()>& activity, const CancellationToken& cancellation) {
    RegularFileOpen opened = PackageFiles::openRegularFile(file);
    if (opened.kind != RegularFileOpen::Kind::opened)
        throw std::runtime_error("The file " + file.filename().string() + " could not be read for its digest.");
    Sha256 hash;
    auto lastActivity = std::chrono::steady_clock::now();
    const bool complete = PackageFiles::readExpectedBytes(opened.file, [&](const char* data, std::size_t size) {
        cancellation.check();
        hash.update(data, size);
        const auto now = std::chrono::steady_clock::now();
        if (activity && now - lastActivity >= std::chrono::seconds(1)) {
            lastActivity = now;
            activity();
        }
        return true;
    });
    cancellation.check();
    if (!complete) throw std::runtime_error("The file " + file.filename().string() + " changed while its digest was taken.");
    return hash.hexDigest();
}

}  // namespace klavora::editor
