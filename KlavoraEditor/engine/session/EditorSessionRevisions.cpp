// The open project's revision library: where its archive file is, loading and changing the
// catalogue without letting a late answer replace a newer one, and the exact editable copy of a
// saved snapshot, written by the delivery queue.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/GenerationLog.h"
#include "KlavoraEditor/engine/session/SessionBackgroundWork.h"

#include "KlavoraEditor/engine/delivery/DeliveryProjectCopy.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonReader.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <stdexcept>

namespace klavora::editor {

namespace {

constexpr const char* kNoProjectIdentity = "Save and open the project before using its revision library.";
constexpr const char* kNoLibraryFolder = "The revision library folder is unavailable. Set a home folder and try again.";

} // namespace

std::function<void(std::function<void()>)> mainThreadPoster(const EditorSession& session) {
    if (session.scheduler) {
        auto scheduler = session.scheduler;
        return [scheduler](std::function<void()> work) { scheduler(0, std::move(work)); };
    }
    if (!QCoreApplication::instance()) {
        throw std::logic_error("work for the main thread needs a running application or a scheduler");
    }
    return [](std::function<void()> work) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        }
    };
}

std::filesystem::path EditorSession::revisionArchiveURL() {
    if (revisionArchiveURLOverride) return *revisionArchiveURLOverride;
    if (!projectId()) refreshProjectId();
    const auto id = projectId();
    if (!id) throw RevisionIssue(kNoProjectIdentity);
    auto url = ProjectRevisionArchive::libraryURL(*id);
    if (!url) throw RevisionIssue(kNoLibraryFolder);
    return *url;
}

namespace {

// The archive file now, none when it cannot be named.
std::optional<std::filesystem::path> currentArchive(EditorSession& session) {
    try {
        return session.revisionArchiveURL();
    } catch (const RevisionIssue&) {
        return std::nullopt;
    }
}

} // namespace

void EditorSession::reloadRevisionCatalog(Completion<RevisionCatalog> completion) {
    const auto url = revisionArchiveURL();
    const std::string requestId = makeUuidString();
    revisionCatalogRequestID = requestId;
    const CancellationToken cancellation = revisionWorkCancellation;
    runSessionWork<RevisionCatalog>(
        *this, [url, cancellation] { return ProjectRevisionArchive::load(url, cancellation); },
        [this, url, requestId, completion = std::move(completion)](std::optional<RevisionCatalog> catalog,
                                                                   std::exception_ptr error) {
            if (currentArchive(*this) == url && revisionCatalogRequestID == requestId) {
                revisionCatalog.set(error ? std::nullopt : catalog);
            }
            if (completion) completion(std::move(catalog), error);
        });
}

void EditorSession::applyRevisionChange(ProjectRevisionArchive::Change change, int64_t expectedRevision,
                                        Completion<RevisionCatalog> completion) {
    const auto url = revisionArchiveURL();
    revisionCatalogRequestID = makeUuidString();  // loads still running are no longer adopted
    const CancellationToken cancellation = revisionWorkCancellation;
    runSessionWork<RevisionCatalog>(
        *this,
        [url, change = std::move(change), expectedRevision, cancellation] {
            return ProjectRevisionArchive::apply(change, url, expectedRevision, cancellation);
        },
        [this, url, completion = std::move(completion)](std::optional<RevisionCatalog> catalog,
                                                        std::exception_ptr error) {
            if (!error && currentArchive(*this) == url) {
                revisionCatalogRequestID = makeUuidString();
                const auto& held = revisionCatalog();
                if ((!held && catalog->revision >= 0) || (held && catalog->revision >= held->revision)) {
                    revisionCatalog.set(catalog);
                }
            }
            if (completion) completion(std::move(catalog), error);
        });
}

EditorSession::EditableCopyDocument EditorSession::editableCopyDocument(const EditSourceSnapshot& snapshot,
                                                                        const std::string& timelineId) {
    snapshot.canonicalData();  // validates, throwing the snapshot's own refusals
    if (!snapshot.changedSourceFiles(false).empty()) {
        throw RevisionIssue("Some source files changed since this snapshot. Restore the original media before making "
                            "an exact editable copy.");
    }
    nlohmann::json log = GenerationLog::fromJson(JsonReader::read(snapshot.generationLog)).toJson();
    ProjectFormat project = ProjectFormat::decode(CanonicalJsonWriter::write(snapshot.project));
    const bool found = std::any_of(project.timelines.begin(), project.timelines.end(),
                                   [&](const Timeline& timeline) { return timeline.id == timelineId; });
    if (!found) throw RevisionIssue("The saved timeline is unavailable.");
    project.activeTimelineId = timelineId;
    project.openTimelineIds = std::vector<std::string>{timelineId};
    return EditableCopyDocument{std::move(project), std::move(log)};
}

void EditorSession::verifySourcesAfterCollecting(const std::function<void()>& prepare,
                                                 const EditSourceSnapshot& snapshot) {
    if (prepare) prepare();
    if (!snapshot.changedSourceFiles(false).empty()) {
        throw RevisionIssue("Source files changed while collecting this revision. The copy was not published.");
    }
}

void EditorSession::submitEditableCopy(const EditSourceSnapshot& snapshot, const std::string& timelineId,
                                       const std::filesystem::path& destination, bool byAgent,
                                       std::function<void()> destinationCheck,
                                       Completion<DeliverySubmission> completion) {
    if (destination.extension().string() != ".klproject" || !destination.is_absolute()) {
        throw RevisionIssue("Choose a new .klproject destination.");
    }
    const std::string queueProjectId = exportQueueProjectID();
    const std::optional<std::string> ownProjectId = projectId();
    const std::shared_ptr<DeliveryQueue> queue = deliveryQueue ? deliveryQueue : DeliveryQueue::shared();
    runSessionWork<EditableCopyDocument>(
        *this, [snapshot, timelineId] { return editableCopyDocument(snapshot, timelineId); },
        [snapshot, destination, byAgent, queue, queueProjectId, ownProjectId,
         destinationCheck = std::move(destinationCheck),
         completion = std::move(completion)](std::optional<EditableCopyDocument> document, std::exception_ptr error) {
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            try {
                if (queue->isDraining) throw DeliveryQueueError::draining();
                DeliveryJob job;
                job.id = makeUuidString();
                job.projectID = queueProjectId;
                job.filename = destination.filename().string();
                job.source = byAgent ? DeliveryJobOrigin::agent : DeliveryJobOrigin::manual;
                job.outputURL = destination;
                job.createdAt = DeliveryJob::Clock::now();
                job.rendersFrames = false;

                DeliveryProjectCopy copy;
                copy.project = std::move(document->project);
                copy.generationLog = std::move(document->generationLog);
                copy.library = snapshot.library;
                copy.shotCatalog = snapshot.shotCatalog;
                copy.destination = destination;
                copy.byAgent = byAgent;
                copy.projectId = ownProjectId;
                copy.verify = [snapshot] { verifySourcesAfterCollecting(nullptr, snapshot); };
                copy.destinationCheck = destinationCheck;
                const std::string jobId = job.id;
                completion(queue->enqueue(std::move(job), copy.work(queue, jobId)), nullptr);
            } catch (...) {
                completion(std::nullopt, std::current_exception());
            }
        });
}

} // namespace klavora::editor
