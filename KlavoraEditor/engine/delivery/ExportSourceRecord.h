#pragma once
// The export source record: a JSON file "source-<id>.klsource.json" beside an output that keeps the
// exact edit it was rendered from, the output's SHA-256, the exported timeline, the settings and the
// saved revision that matched. Written once, never changed; read back and validated to confirm that a
// file is the output of an edit.

#include "KlavoraEditor/engine/delivery/ExportSourceOutcome.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"
#include "KlavoraEditor/persistence/store/ExportRevisionLabel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct ExportSourceRecord {
    static constexpr std::size_t maximumByteCount = 33'619'968;

    int64_t version = 1;
    std::string id;  // a UUID, upper case as written here
    double submittedAt = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::string outputName;
    std::string outputDigest;
    std::string sourceDigest;
    std::string timelineId;
    std::map<std::string, std::string> settings;
    std::optional<ExportRevisionLabel> revision;
    bool revisionCatalogLoaded = false;
    std::vector<std::string> changedSourceIds;
    EditSourceSnapshot snapshot;

    nlohmann::json toJson() const;
    // Checks the JSON shape only; raises DecodingError.
    static ExportSourceRecord fromJson(const nlohmann::json& value);
    // Sorted keys, compact, "/" escaped.
    std::string encoded() const;
    // The record when it satisfies every rule; raises RevisionIssue (or the snapshot's own error).
    const ExportSourceRecord& validated(const CancellationToken& cancellation = {}) const;

    // Publishes the record beside `output` through a hidden ".<id>.source.partial" file, never
    // replacing an existing record. Returns the record file.
    static std::filesystem::path write(const ExportSourceRecord& record, const std::filesystem::path& output);
    // Reads and validates a record file (no symbolic link, at most maximumByteCount bytes).
    static ExportSourceRecord read(const std::filesystem::path& recordFile, const CancellationToken& cancellation = {});
};

struct ExportSourceInspection {
    ExportSourceRecord record;
    std::filesystem::path output;
    bool outputExists = false;
    std::optional<bool> outputMatches;
    int64_t missingMediaCount = 0;
    int64_t changedMediaCount = 0;
};

// Reads a record and inspects the output it names (or `output`), verifying its digest when asked.
ExportSourceInspection loadExportSource(const std::filesystem::path& recordFile,
                                        const std::optional<std::filesystem::path>& output, bool verifyOutput,
                                        const CancellationToken& cancellation = {});

// Writes the record beside the committed output and says what became of it; never throws.
ExportSourceOutcome recordExportSource(const ExportSourceRecord& record, const std::filesystem::path& output);

// SHA-256 of a regular file (not a link), read in 1 MiB pieces; fails when it changes while read.
// `activity` is called at most once a second.
std::string sha256HexOfFile(const std::filesystem::path& file, const std::function<void()>& activity = {},
                            const CancellationToken& cancellation = {});

}  // namespace klavora::editor
