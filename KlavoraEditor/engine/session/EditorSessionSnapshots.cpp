// Edit source snapshots: what an edit was made from (timelines, library with absolute paths,
// generation log, shot notes and a stamp of every media and look file), and the source record of
// an export with the revision labels of the project.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"

#include <chrono>

namespace klavora::editor {

namespace {

bool holdsShotsOrSources(const nlohmann::json& catalog) {
    auto nonEmpty = [&](const char* key) {
        auto it = catalog.find(key);
        return it != catalog.end() && (it->is_array() || it->is_object()) && !it->empty();
    };
    return catalog.is_object() && (nonEmpty("shots") || nonEmpty("sources"));
}

double secondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

EditSourceSnapshot EditorSession::buildEditSourceSnapshot(const std::vector<Timeline>& timelines,
                                                          const std::optional<nlohmann::json>& manifest,
                                                          const nlohmann::json& generationLog,
                                                          const std::optional<std::filesystem::path>& projectURL,
                                                          const std::optional<nlohmann::json>& shotCatalog,
                                                          const CancellationToken& cancellation) {
    EditSourceSnapshot snapshot;
    nlohmann::json library = manifest.value_or(
        nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}, {"folders", nlohmann::json::array()}});
    if (auto entries = library.find("entries"); entries != library.end() && entries->is_array()) {
        for (auto& entry : *entries) {
            cancellation.check();
            auto id = entry.find("id");
            auto url = LibraryRestore::entryFileURL(entry, projectURL);
            if (id == entry.end() || !id->is_string() || !url) {
                throw RevisionIssue("A source has no valid location. Relink it before capturing a revision.");
            }
            entry["source"] = nlohmann::json{{"external", {{"absolutePath", url->string()}}}};
            snapshot.mediaStamps[id->get<std::string>()] = SourceStamp::of(*url);
        }
    }
    cancellation.check();
    snapshot.generationLog = CanonicalJsonWriter::write(generationLog);

    ProjectFormat project;
    project.klavoraFormat = ProjectFormat::baseFormat;
    project.timelines = timelines;
    snapshot.project = JsonReader::read(ProjectFormat::encode(project));
    snapshot.library = std::move(library);
    if (shotCatalog && holdsShotsOrSources(*shotCatalog)) snapshot.shotCatalog = shotCatalog;

    for (const std::string& path : snapshot.referencedLookPaths()) {
        cancellation.check();
        snapshot.lookStamps[path] = SourceStamp::of(path);
    }
    cancellation.check();
    return snapshot;
}

std::function<EditSourceSnapshot(const CancellationToken&)> EditorSession::editSourceSnapshotCapture() const {
    if (shotCatalogLoadError) {
        throw RevisionIssue("Restore the unreadable shot notes before capturing an editable source snapshot.");
    }
    std::optional<nlohmann::json> catalog;
    if (shotCatalog && holdsShotsOrSources(*shotCatalog)) catalog = shotCatalog;
    return [timelines = timelines, manifest = mediaManifest, log = generationLog, url = projectURL,
            catalog = std::move(catalog)](const CancellationToken& cancellation) {
        return buildEditSourceSnapshot(timelines, manifest, log, url, catalog, cancellation);
    };
}

void EditorSession::captureEditSourceSnapshot(Completion<EditSourceSnapshot> completion) {
    auto capture = editSourceSnapshotCapture();
    const CancellationToken cancellation = revisionWorkCancellation;
    runSessionWork<EditSourceSnapshot>(
        *this, [capture = std::move(capture), cancellation] { return capture(cancellation); }, std::move(completion));
}

void EditorSession::captureExportSource(const std::string& timelineId, std::map<std::string, std::string> settings,
                                        std::function<void(ExportSourceCapture)> completion) {
    auto failed = [timelineId, settings](const std::string& message) {
        ExportSourceCapture capture;
        capture.timelineId = timelineId;
        capture.settings = settings;
        capture.captureError = message;
        capture.submittedAt = secondsSinceEpoch();
        return capture;
    };
    auto labelsStep = [this, timelineId, settings, failed, completion](EditSourceSnapshot snapshot) {
        std::optional<std::filesystem::path> archive;
        try {
            archive = revisionArchiveURL();
        } catch (const RevisionIssue&) {
        }
        const CancellationToken cancellation = revisionWorkCancellation;
        auto finish = [this, archive, timelineId, settings, failed, completion, cancellation,
                       snapshot = std::move(snapshot)](std::optional<ProjectRevisionArchive::ExportLabels> labels) {
            if (cancellation.isCancelled()) {
                completion(failed(TaskCancelled().what()));
                return;
            }
            ExportSourceCapture capture;
            capture.snapshot = snapshot;
            capture.timelineId = timelineId;
            capture.settings = settings;
            capture.revisionCatalogLoaded = labels.has_value();
            if (labels) capture.revisions = labels->labels;
            capture.submittedAt = secondsSinceEpoch();
            completion(std::move(capture));
        };
        if (!archive) {
            finish(std::nullopt);
            return;
        }
        runSessionWork<ProjectRevisionArchive::ExportLabels>(
            *this,
            [url = *archive, previous = exportRevisionLabels, cancellation] {
                return ProjectRevisionArchive::exportLabels(url, previous, cancellation);
            },
            [this, archive, finish](std::optional<ProjectRevisionArchive::ExportLabels> labels, std::exception_ptr) {
                std::optional<std::filesystem::path> now;
                try {
                    now = revisionArchiveURL();
                } catch (const RevisionIssue&) {
                }
                if (now == archive) exportRevisionLabels = labels;
                finish(std::move(labels));
            });
    };
    try {
        captureEditSourceSnapshot([failed, completion, labelsStep](std::optional<EditSourceSnapshot> snapshot,
                                                                   std::exception_ptr error) {
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    completion(failed(e.what()));
                }
                return;
            }
            labelsStep(std::move(*snapshot));
        });
    } catch (const std::exception& e) {
        completion(failed(e.what()));
    }
}

} // namespace klavora::editor
