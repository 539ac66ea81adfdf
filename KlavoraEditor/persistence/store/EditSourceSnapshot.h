#pragma once
// A self-contained copy of one edit: the project document with all timelines (no active or open
// timelines, no view states), the media library with the absolute path of every entry, the
// generation log, the shot notes and a stamp of every media and LUT file the edit uses.
// Reading performs no validation; everything that trusts a snapshot calls canonicalData first.

#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/persistence/store/SourceStamp.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct EditSourceSnapshot {
    static constexpr std::size_t kCanonicalLimit = 33'554'432;
    static constexpr const char* kInvalidReferences =
        "This source snapshot needs a compatible editor or has invalid media references.";
    static constexpr const char* kInvalidMetadata = "The source snapshot has invalid document metadata.";
    static constexpr const char* kTooLarge = "This edit snapshot exceeds the 32 MiB limit.";

    std::int64_t version = 1;
    nlohmann::json project = nlohmann::json::object();  // the project document's JSON form
    nlohmann::json library = nlohmann::json::object();  // {"version","entries","folders"}
    std::string generationLog;                          // JSON bytes
    std::map<std::string, SourceStamp> mediaStamps;     // library entry id -> stamp
    std::map<std::string, SourceStamp> lookStamps;      // absolute LUT path -> stamp
    std::optional<nlohmann::json> shotCatalog;

    nlohmann::json toJson() const;
    // Checks JSON types only; raises DecodingError.
    static EditSourceSnapshot fromJson(const nlohmann::json& value);

    // Validates and answers the sorted-keys encoding. Raises RevisionIssue, ShotCatalogIssue, the
    // project reader's DecodingError, JsonReadError for a generation log that is not JSON, or
    // TaskCancelled.
    std::string canonicalData(const CancellationToken& cancellation = {}) const;
    // SHA-256 of canonicalData as 64 lower-case hexadecimal digits.
    std::string digest(const CancellationToken& cancellation = {}) const;
    // Paths in the "path" setting of every "grade.lut" effect, enabled or not; never fails.
    std::set<std::string> referencedLookPaths() const;
    // Library entry ids and "look:" + path of LUTs whose file no longer matches its stamp,
    // sorted. With `ignoringUnavailable`, files that are now missing, unreadable or not regular
    // are passed over. Raises TaskCancelled only.
    std::vector<std::string> changedSourceFiles(bool ignoringUnavailable, const CancellationToken& cancellation = {}) const;
    // The timeline ids of the project, in order; ids that are not text are skipped.
    std::vector<std::string> timelineIds() const;

    // The text at entry.source.<kind>.<key> of a library entry ("external"/"absolutePath" or
    // "project"/"relativePath"), or none.
    static const nlohmann::json* entrySource(const nlohmann::json& entry, const char* kind, const char* key);
    // The media library validity check.
    static bool isValidLibrary(const nlohmann::json& library);
    // The shot notes check; raises ShotCatalogIssue.
    static void validateShotCatalog(const nlohmann::json& catalog);
};

}  // namespace klavora::editor
