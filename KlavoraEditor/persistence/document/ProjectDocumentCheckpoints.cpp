// ProjectDocument: durable checkpoints and the autosave that follows them.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/ProjectDocumentState.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/UnpreservedMetadataError.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace klavora::editor {
namespace {

constexpr std::string_view kCategory = "package";

struct CheckpointWork {
    std::int64_t generation = 0;
    ProjectFormat project;
    bool force = false;
    std::filesystem::path packageURL;
    std::optional<nlohmann::json> manifest;
    nlohmann::json generationLog;
    std::optional<nlohmann::json> shotCatalog;
};

std::exception_ptr fileError(PackageErrorCode code, const char* what) {
    return std::make_exception_ptr(PackageError::of(code, what));
}

}  // namespace

std::optional<std::int64_t> ProjectDocument::requestDurableCheckpoint(bool force) {
    auto url = fileURL();
    if (!url) return std::nullopt;
    if (isSavingBeforeClose_ && !force) return std::nullopt;
    auto work = std::make_shared<CheckpointWork>();
    work->project = projectValueForWrite();
    work->force = force;
    work->packageURL = *url;
    work->manifest = session_->mediaManifest;
    work->generationLog = session_->generationLog;
    work->shotCatalog = session_->shotCatalogForSave();
    {
        std::lock_guard lock(shared_->checkpointLock);
        work->generation = ++shared_->checkpointGeneration;
    }
    std::weak_ptr<Shared> weakShared = shared_;
    QPointer<ProjectDocument> weakDocument(this);
    checkpointQueue_->async([weakShared, weakDocument, work] {
        auto shared = weakShared.lock();
        if (!shared || !shared->alive) return;
        {
            std::lock_guard lock(shared->checkpointLock);
            if (work->generation < shared->checkpointGeneration) return;  // a newer request carries newer state
        }
        std::string timeline;
        try {
            timeline = ProjectFormat::encode(work->project);
        } catch (const std::exception&) {
            EditorLog::error(kCategory, "durable checkpoint: could not encode the project");
            return;
        }
        if (!shared->acquireGate()) return;
        bool committed = false;
        bool libraryRecovered = false, generationLogRecovered = false;
        std::exception_ptr failure;
        try {
            struct stat st {};
            if (work->force && (::stat(work->packageURL.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
                throw PackageError::of(PackageErrorCode::fileNoSuchFile, "the package is gone");
            std::lock_guard recoveryLock(shared->metadataRecoveryLock);
            bool manifestGoes = work->manifest && (!shared->manifestLoadFailed || hasEntriesOrFolders(*work->manifest));
            bool logGoes = !shared->generationLogLoadFailed || hasEntries(work->generationLog);
            PackageSnapshot snapshot;
            snapshot.timeline = std::move(timeline);
            bool abandoned = false;
            try {
                if (manifestGoes) snapshot.manifest = CanonicalJsonWriter::write(*work->manifest);
            } catch (const std::exception&) {
                EditorLog::error(kCategory, "durable checkpoint: could not encode the manifest");
                abandoned = true;
            }
            try {
                if (!abandoned && logGoes) snapshot.generationLog = CanonicalJsonWriter::write(work->generationLog);
            } catch (const std::exception&) {
                EditorLog::error(kCategory, "durable checkpoint: could not encode the generation log");
                abandoned = true;
            }
            if (!abandoned) {
                if (work->shotCatalog) snapshot.shotCatalog = encodeShotCatalog(*work->shotCatalog);
                bool preserveLibrary = shared->manifestLoadFailed && manifestGoes;
                bool preserveLog = shared->generationLogLoadFailed && logGoes;
                std::lock_guard checkpointLock(shared->checkpointLock);
                if (shared->lastCommittedPackageSeq >= work->generation) {
                    committed = true;
                } else {
                    auto lease = PackagePublicationLease::acquire(ProjectPackageStore::lockKeys(work->packageURL));
                    if (preserveLibrary &&
                        ProjectPackageStore::preserveUnreadableLibrary(work->packageURL).kind == PreservationResult::Kind::failed)
                        throw UnpreservedMetadataError(
                            ProjectPackageStore::resolveMemberName(work->packageURL, ProjectPackageMember::library()));
                    if (preserveLog && ProjectPackageStore::preserveUnreadableGenerationLog(work->packageURL).kind ==
                                           PreservationResult::Kind::failed)
                        throw UnpreservedMetadataError(
                            ProjectPackageStore::resolveMemberName(work->packageURL, ProjectPackageMember::generationLog()));
                    ProjectPackageStore::save(snapshot, work->packageURL);
                    shared->lastCommittedPackageSeq = work->generation;
                    committed = true;
                    if (snapshot.manifest) shared->manifestLoadFailed = false;
                    if (snapshot.generationLog) shared->generationLogLoadFailed = false;
                    libraryRecovered = preserveLibrary;
                    generationLogRecovered = preserveLog;
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (committed) {
            if (auto date = ProjectPackageStore::contentModificationDate(work->packageURL)) {
                auto url = work->packageURL;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [weakDocument, url, date] {
                        if (!weakDocument) return;
                        auto current = weakDocument->fileURL().value_or(url);
                        if (ProjectPackageStore::isSamePackage(current, url)) weakDocument->setFileModificationDate(date);
                    },
                    Qt::QueuedConnection);
            }
        }
        if (libraryRecovered || generationLogRecovered)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weakDocument, libraryRecovered, generationLogRecovered] {
                    if (weakDocument && weakDocument->metadataRecoveryHook_)
                        weakDocument->metadataRecoveryHook_(libraryRecovered, generationLogRecovered);
                },
                Qt::QueuedConnection);
        shared->packagePublicationGate.release();
        if (failure) EditorLog::error(kCategory, "durable checkpoint could not be written: " + describe(failure));
    });
    return work->generation;
}

void ProjectDocument::waitForDurableCheckpoint(std::int64_t generation, Completion completion) {
    std::weak_ptr<Shared> weakShared = shared_;
    QPointer<ProjectDocument> weakDocument(this);
    auto shared = std::make_shared<Completion>(std::move(completion));
    checkpointQueue_->async([weakShared, weakDocument, generation, shared] {
        std::optional<std::pair<std::int64_t, std::int64_t>> counters;
        if (auto state = weakShared.lock(); state && state->alive) {
            std::lock_guard lock(state->checkpointLock);
            counters = std::make_pair(state->lastCommittedPackageSeq, state->checkpointGeneration);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weakDocument, generation, counters, shared] {
                if (!counters || !weakDocument) {
                    (*shared)(fileError(PackageErrorCode::fileWriteUnknown, "the document is gone"));
                    return;
                }
                auto [committed, newest] = *counters;
                if (generation < newest) {
                    weakDocument->waitForDurableCheckpoint(newest, std::move(*shared));
                    return;
                }
                if (committed < generation) {
                    (*shared)(fileError(PackageErrorCode::fileWriteUnknown, "the checkpoint did not reach the package"));
                    return;
                }
                if (auto url = weakDocument->fileURL())
                    if (auto date = ProjectPackageStore::contentModificationDate(*url)) weakDocument->setFileModificationDate(date);
                (*shared)(nullptr);
            },
            Qt::QueuedConnection);
    });
}

void ProjectDocument::drainCheckpointQueue(std::function<void()> resume) {
    QPointer<ProjectDocument> weak(this);
    auto shared = std::make_shared<std::function<void()>>(std::move(resume));
    checkpointQueue_->async([weak, shared] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [shared] { (*shared)(); }, Qt::QueuedConnection);
    });
}

void ProjectDocument::scheduleProjectCheckpointAutosave() {
    auto generation = requestDurableCheckpoint(false);
    if (!fileURL() || projectCheckpointAutosaveScheduled_ || isSavingBeforeClose_) return;
    projectCheckpointAutosaveScheduled_ = true;
    QPointer<ProjectDocument> weak(this);
    auto autosave = [weak] {
        if (!weak) return;
        weak->projectCheckpointAutosaveScheduled_ = false;
        if (weak->fileURL() && !weak->isSavingBeforeClose_)
            weak->autosaveWithImplicitCancellability([](std::exception_ptr error) {
                if (error) EditorLog::error(kCategory, "project checkpoint autosave did not complete: " + describe(error));
            });
    };
    onMain([weak, generation, autosave] {
        if (!weak) return;
        if (!generation) {
            autosave();
            return;
        }
        weak->waitForDurableCheckpoint(*generation, [autosave](std::exception_ptr error) {
            if (error) EditorLog::error(kCategory, "project checkpoint did not complete before autosave: " + describe(error));
            autosave();
        });
    });
}

void ProjectDocument::autosaveWithImplicitCancellability(Completion done) {
    auto url = fileURL();
    if (!url || !hasUnautosavedChanges()) {
        done(nullptr);
        return;
    }
    saveToURL(*url, fileType_, SaveOperation::autosaveInPlace, std::move(done));
}

void ProjectDocument::autosaveCurrentDocument(Completion completion) {
    QPointer<ProjectDocument> weak(this);
    auto shared = std::make_shared<Completion>(std::move(completion));
    waitForSaves([weak, shared] {
        if (!weak) {
            (*shared)(fileError(PackageErrorCode::fileWriteUnknown, "the document is gone"));
            return;
        }
        weak->autosaveWithImplicitCancellability(std::move(*shared));
    });
}

void ProjectDocument::checkpointAndAutosave(Completion completion) {
    updateChangeCount(ChangeType::done);
    auto generation = requestDurableCheckpoint(false);
    if (!generation) {
        completion(fileError(PackageErrorCode::fileNoSuchFile, "the project has no package"));
        return;
    }
    QPointer<ProjectDocument> weak(this);
    auto shared = std::make_shared<Completion>(std::move(completion));
    waitForDurableCheckpoint(*generation, [weak, shared](std::exception_ptr error) {
        if (error || !weak) {
            (*shared)(error);
            return;
        }
        weak->autosaveCurrentDocument([shared](std::exception_ptr autosaveError) {
            if (autosaveError)
                EditorLog::warning(kCategory, "autosave after a durable checkpoint failed: " + describe(autosaveError) +
                                                  ". The edit is on disk; the document stays marked dirty until the next save.");
            (*shared)(nullptr);
        });
    });
}

}  // namespace klavora::editor
