#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"

#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/persistence/store/ProjectRevisionArchive.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor {

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the record's dates.
constexpr double kReferenceEpoch = 978307200.0;

std::optional<ExportRevisionLabel> chooseRevision(const std::vector<ExportRevisionLabel>& candidates) {
    for (const auto& label : candidates)
        if (label.isFinal) return label;
    for (const auto& label : candidates)
        if (label.approved) return label;
    if (candidates.empty()) return std::nullopt;
    return candidates.back();
}

}  // namespace

ExportSourceRecord ExportSourceCapture::makeRecord(const std::filesystem::path& digestFile,
                                                   const std::filesystem::path& nameURL, const std::function<void()>& activity,
                                                   const CancellationToken& cancellation) const {
    if (!snapshot) throw RevisionIssue(captureError.value_or("The edit source could not be captured."));
    const std::string sourceDigest = Sha256::hex(snapshot->canonicalData(cancellation));
    const auto ids = snapshot->timelineIds();
    if (std::find(ids.begin(), ids.end(), timelineId) == ids.end())
        throw RevisionIssue("The export's captured timeline is unavailable.");
    const auto changed = snapshot->changedSourceFiles(false, cancellation);
    const auto fontDigest = ProjectRevisionArchive::fontStampsDigest(ProjectRevisionArchive::fontStampsOf()(snapshot->project));
    std::vector<ExportRevisionLabel> candidates;
    if (changed.empty()) {
        for (const auto& label : revisions)
            if (label.sourceDigest == sourceDigest && (!label.fontDigest || label.fontDigest == fontDigest))
                candidates.push_back(label);
    }
    ExportSourceRecord record;
    record.id = makeUuidString();
    std::transform(record.id.begin(), record.id.end(), record.id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    record.submittedAt = submittedAt - kReferenceEpoch;
    record.outputName = nameURL.filename().string();
    record.outputDigest = sha256HexOfFile(digestFile, activity, cancellation);
    record.sourceDigest = sourceDigest;
    record.timelineId = timelineId;
    record.settings = settings;
    record.revision = chooseRevision(candidates);
    record.revisionCatalogLoaded = revisionCatalogLoaded;
    record.changedSourceIds = changed;
    record.snapshot = *snapshot;
    return record;
}

}  // namespace klavora::editor
