#pragma once
// What an export is made from, captured from the open project when the export is queued, and the
// record made from it once the output is rendered (written beside the output, read back later to
// confirm that a file is the output of a given edit).

#include "KlavoraEditor/engine/delivery/ExportSourceOutcome.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"
#include "KlavoraEditor/persistence/store/ExportRevisionLabel.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct ExportSourceRecord;

struct ExportSourceCapture {
    std::optional<EditSourceSnapshot> snapshot;
    std::string timelineId;
    std::map<std::string, std::string> settings;
    std::vector<ExportRevisionLabel> revisions;
    std::optional<std::string> captureError;
    bool revisionCatalogLoaded = false;
    double submittedAt = 0;  // seconds since 1970

    // The record of an output: `digestFile` is the file whose SHA-256 is recorded (the staged
    // output), `nameURL` names it (the destination). `activity` is called at most once a second
    // while the file is read. Throws RevisionIssue and the errors of reading; TaskCancelled.
    ExportSourceRecord makeRecord(const std::filesystem::path& digestFile, const std::filesystem::path& nameURL,
                                  const std::function<void()>& activity, const CancellationToken& cancellation) const;
};

}  // namespace klavora::editor
