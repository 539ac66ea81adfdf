// ProjectDocument: the serial save queue, the write snapshot and the write.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/ProjectDocumentState.h"
#include "KlavoraEditor/persistence/document/ProjectPoster.h"
#include "KlavoraEditor/persistence/document/ProjectRemovalFailure.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/UnpreservedMetadataError.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace klavora::editor {
namespace {

constexpr std::string_view kCategory = "package";
constexpr int kPollMilliseconds = 10;

std::exception_ptr savingRefusal() {
    return std::make_exception_ptr(
        ProjectRemovalFailure("This project is being moved to the Trash. Wait for that attempt to finish before saving."));
}

std::set<std::string> keysOf(const std::vector<std::filesystem::path>& urls) {
    std::set<std::string> keys;
    for (const auto& url : urls) {
        auto more = ProjectPackageStore::lockKeys(url);
        keys.insert(more.begin(), more.end());
    }
    return keys;
}

void preserveOrRefuse(bool needed, const std::filesystem::path& package, const ProjectPackageMember& member,
                      PreservationResult (*preserve)(const std::filesystem::path&, std::int64_t),
                      std::vector<std::string>* recoveryNames) {
    if (!needed) return;
    auto result = preserve(package, packageNames::hardPreservationLimit);
    if (result.kind == PreservationResult::Kind::failed)
        throw UnpreservedMetadataError(ProjectPackageStore::resolveMemberName(package, member));
    if (recoveryNames && result.kind == PreservationResult::Kind::preserved) recoveryNames->push_back(result.recoveryName);
}

}  // namespace

void ProjectDocument::saveToURL(const Path& url, const std::string& typeName, SaveOperation operation,
                                Completion completion) {
    if (isDeletingProject_) {
        completion(savingRefusal());
        return;
    }
    PendingSave save{url, typeName, operation, std::move(completion)};
    if (savesInProgress_ != 0) {
        pendingSaves_.push_back(std::move(save));
    } else {
        startSave(std::move(save));
    }
}

void ProjectDocument::startSave(PendingSave save) {
    ++savesInProgress_;
    tryStartSave(std::make_shared<PendingSave>(std::move(save)));
}

// The main thread never blocks on the gate or the lease: it tries, and lets its event loop run
// for 10 ms between tries.
void ProjectDocument::tryStartSave(std::shared_ptr<PendingSave> save) {
    if (!shared_->packagePublicationGate.try_acquire()) {
        QTimer::singleShot(kPollMilliseconds, this, [this, save] { tryStartSave(save); });
        return;
    }
    std::vector<Path> urls{save->url};
    if (auto current = fileURL()) urls.push_back(*current);
    tryLeaseForSave(std::move(save), std::move(urls));
}

void ProjectDocument::tryLeaseForSave(std::shared_ptr<PendingSave> save, std::vector<Path> urls) {
    std::optional<PackagePublicationLease> lease;
    try {
        lease = PackagePublicationLease::tryAcquire(urls);
    } catch (...) {
        shared_->packagePublicationGate.release();
        finishSave(std::move(*save), std::current_exception());
        return;
    }
    if (!lease) {
        QTimer::singleShot(kPollMilliseconds, this, [this, save, urls] { tryLeaseForSave(save, urls); });
        return;
    }
    snapshotPackagePublicationLease_ = std::move(lease);
    performSave(std::move(*save));
}

void ProjectDocument::performSave(PendingSave save) {
    auto current = fileURL();
    if (auto date = ProjectPackageStore::contentModificationDate(save.url)) setFileModificationDate(date);
    prepareSnapshotForWrite();
    {
        std::lock_guard lock(shared_->snapshotLock);
        auto& snapshot = shared_->snapshot;
        snapshot.sourceProjectURL = current;
        if (save.operation == SaveOperation::saveAs) {
            snapshot.isInPlaceDocumentSave = false;
            snapshot.adoptsPublishedPackage = true;
        } else {
            snapshot.isInPlaceDocumentSave = current && ProjectPackageStore::isSamePackage(save.url, *current);
            snapshot.adoptsPublishedPackage =
                save.operation == SaveOperation::save || save.operation == SaveOperation::autosaveInPlace;
        }
        snapshot.leaseKeys = snapshotPackagePublicationLease_ ? std::optional(snapshotPackagePublicationLease_->keys())
                                                              : std::nullopt;
    }
    {
        std::lock_guard lock(shared_->metadataRecoveryLock);
        shared_->pendingManifestRecoveryRetirement = false;
        shared_->pendingGenerationLogRecoveryRetirement = false;
    }
    if (save.operation == SaveOperation::saveAs) {
        std::lock_guard lock(shared_->saveAsLock);
        shared_->saveAsInProgress = true;
    }
    auto shared = std::make_shared<PendingSave>(std::move(save));
    baseSave(shared->url, shared->operation, [this, shared](std::exception_ptr error) {
        {
            std::lock_guard lock(shared_->saveAsLock);
            shared_->saveAsInProgress = false;
        }
        {
            std::lock_guard lock(shared_->metadataRecoveryLock);
            if (!error) {
                if (shared_->pendingManifestRecoveryRetirement) shared_->manifestLoadFailed = false;
                if (shared_->pendingGenerationLogRecoveryRetirement) shared_->generationLogLoadFailed = false;
            }
            shared_->pendingManifestRecoveryRetirement = false;
            shared_->pendingGenerationLogRecoveryRetirement = false;
        }
        snapshotPackagePublicationLease_.reset();
        {
            std::lock_guard lock(shared_->snapshotLock);
            shared_->snapshot.isInPlaceDocumentSave = false;
            shared_->snapshot.adoptsPublishedPackage = false;
        }
        shared_->packagePublicationGate.release();
        finishSave(std::move(*shared), error);
    });
}

ProjectFormat ProjectDocument::projectValueForWrite() {
    auto& session = *session_;
    session.flushManifestFacts();
    session.captureLiveViewState();
    auto project = makeProjectFormat(session.sequenceBook(), session.packagedLUTRelativeByLocalPath);
    project.klavoraFormat = session.projectFormatToWrite();
    session.minimumProjectFormat = std::max(session.minimumProjectFormat, project.klavoraFormat);
    return project;
}

void ProjectDocument::prepareSnapshotForWrite() {
    auto project = projectValueForWrite();
    auto thumbnail = currentThumbnailData();
    bool removeThumbnail = false;
    if (!thumbnail && isMaterializedForEditing_) {
        removeThumbnail = true;
        for (const auto& timeline : session_->timelines)
            if (ProjectPoster::hasVisibleContent(timeline, &session_->timelines)) {
                removeThumbnail = false;
                break;
            }
    }
    std::int64_t seq;
    {
        std::lock_guard lock(shared_->checkpointLock);
        seq = ++shared_->checkpointGeneration;
    }
    std::lock_guard lock(shared_->snapshotLock);
    auto& snapshot = shared_->snapshot;
    snapshot.projectFile = std::move(project);
    snapshot.manifest = session_->mediaManifest;
    snapshot.generationLog = session_->generationLog;
    snapshot.shotCatalog = session_->shotCatalogForSave();
    snapshot.thumbnail = std::move(thumbnail);
    snapshot.removeThumbnail = removeThumbnail;
    snapshot.seq = seq;
    snapshot.preparedForWrite = true;
}

void ProjectDocument::baseSave(const Path& url, SaveOperation operation, Completion done) {
    auto token = changeCount_;
    writeQueue_->async([this, url, operation, token, done = std::move(done)]() mutable {
        std::exception_ptr error;
        try {
            writeToURL(url);
        } catch (...) {
            error = std::current_exception();
        }
        onMain([this, url, operation, token, error, done = std::move(done)] {
            if (!error) {
                if (operation != SaveOperation::saveTo) setFileURL(url);
                updateChangeCountWithToken(token, operation);
                if (auto date = ProjectPackageStore::contentModificationDate(url)) setFileModificationDate(date);
            }
            done(error);
        });
    });
}

void ProjectDocument::writeToURL(const Path& url) {
    auto& shared = *shared_;
    Snapshot snapshot;
    {
        std::unique_lock lock(shared.snapshotLock);
        if (!shared.snapshot.preparedForWrite) {
            if (QThread::currentThread() != thread()) {
                EditorLog::error(kCategory, "save: no snapshot was prepared for the off-main write()");
                throw PackageError::of(PackageErrorCode::fileWriteUnknown, "no snapshot was prepared");
            }
            lock.unlock();
            prepareSnapshotForWrite();
            lock.lock();
            shared.snapshot.sourceProjectURL = fileURL();
        }
        snapshot = std::move(shared.snapshot);
        shared.snapshot = Snapshot{};
        shared.snapshot.seq = snapshot.seq;
    }
    // The user keeps editing from here on: everything below works on the copies.
    std::string timeline;
    try {
        if (!snapshot.projectFile) throw JsonEncodingError("no project");
        timeline = ProjectFormat::encode(*snapshot.projectFile);
    } catch (const std::exception&) {
        EditorLog::error(kCategory, "save: the project snapshot was absent at write()");
        throw PackageError::of(PackageErrorCode::fileWriteUnknown, "the project snapshot did not encode");
    }
    std::optional<std::string> manifest;
    if (snapshot.manifest) manifest = CanonicalJsonWriter::write(*snapshot.manifest);
    auto generationLog = snapshot.generationLog.value_or(nlohmann::json{{"entries", nlohmann::json::array()}, {"version", 1}});
    std::string generationLogBytes = CanonicalJsonWriter::write(generationLog);
    std::optional<std::string> shotCatalog;
    if (snapshot.shotCatalog) shotCatalog = encodeShotCatalog(*snapshot.shotCatalog);

    bool intoSource = snapshot.sourceProjectURL && ProjectPackageStore::isSamePackage(*snapshot.sourceProjectURL, url);
    bool tookGate = false;
    if (intoSource && !snapshot.leaseKeys) {
        shared.packagePublicationGate.acquire();
        tookGate = true;
    }
    struct GateRelease {
        Shared& shared;
        bool active;
        ~GateRelease() {
            if (active) shared.packagePublicationGate.release();
        }
    } gateRelease{shared, tookGate};
    std::lock_guard recoveryLock(shared.metadataRecoveryLock);
    bool manifestGoes = snapshot.manifest && (!shared.manifestLoadFailed || hasEntriesOrFolders(*snapshot.manifest));
    bool logGoes = !shared.generationLogLoadFailed || hasEntries(generationLog);
    bool preserveLibrary = shared.manifestLoadFailed && manifestGoes;
    bool preserveLog = shared.generationLogLoadFailed && logGoes;
    PackageSnapshot packageSnapshot;
    packageSnapshot.timeline = std::move(timeline);
    if (manifestGoes) packageSnapshot.manifest = std::move(manifest);
    if (logGoes) packageSnapshot.generationLog = std::move(generationLogBytes);
    packageSnapshot.thumbnail = std::move(snapshot.thumbnail);
    packageSnapshot.removeThumbnail = snapshot.removeThumbnail;
    packageSnapshot.shotCatalog = std::move(shotCatalog);
    auto heldKeys = snapshot.leaseKeys.value_or(std::set<std::string>{});
    auto remaining = [&](std::set<std::string> keys) {
        for (const auto& key : heldKeys) keys.erase(key);
        return keys;
    };
    bool adopts = snapshot.leaseKeys && snapshot.adoptsPublishedPackage;

    if (intoSource) {
        std::lock_guard checkpointLock(shared.checkpointLock);
        if (shared.lastCommittedPackageSeq >= snapshot.seq) return;  // a newer checkpoint is on disk
        std::optional<PackagePublicationLease> lease;
        if (auto keys = remaining(ProjectPackageStore::lockKeys(url)); !keys.empty())
            lease = PackagePublicationLease::acquire(keys);
        preserveOrRefuse(preserveLibrary, url, ProjectPackageMember::library(),
                         &ProjectPackageStore::preserveUnreadableLibrary, nullptr);
        preserveOrRefuse(preserveLog, url, ProjectPackageMember::generationLog(),
                         &ProjectPackageStore::preserveUnreadableGenerationLog, nullptr);
        ProjectPackageStore::save(packageSnapshot, url);
        shared.lastCommittedPackageSeq = snapshot.seq;
    } else {
        std::vector<Path> urls{url};
        if (snapshot.sourceProjectURL) urls.push_back(*snapshot.sourceProjectURL);
        std::optional<PackagePublicationLease> lease;
        if (auto keys = remaining(keysOf(urls)); !keys.empty()) lease = PackagePublicationLease::acquire(keys);
        std::vector<std::string> recoveryNames;
        if (snapshot.isInPlaceDocumentSave && snapshot.sourceProjectURL) {
            preserveOrRefuse(preserveLibrary, *snapshot.sourceProjectURL, ProjectPackageMember::library(),
                             &ProjectPackageStore::preserveUnreadableLibrary, &recoveryNames);
            preserveOrRefuse(preserveLog, *snapshot.sourceProjectURL, ProjectPackageMember::generationLog(),
                             &ProjectPackageStore::preserveUnreadableGenerationLog, &recoveryNames);
        }
        ProjectPackageStore::saveReplacement(packageSnapshot, url, snapshot.sourceProjectURL, recoveryNames,
                                             snapshot.isInPlaceDocumentSave);
        if (!adopts) return;
    }
    if (adopts) {
        shared.pendingManifestRecoveryRetirement = packageSnapshot.manifest.has_value();
        shared.pendingGenerationLogRecoveryRetirement = packageSnapshot.generationLog.has_value();
    } else {
        if (packageSnapshot.manifest) shared.manifestLoadFailed = false;
        if (packageSnapshot.generationLog) shared.generationLogLoadFailed = false;
    }
}

void ProjectDocument::finishSave(PendingSave save, std::exception_ptr error) {
    if (save.completion) save.completion(error);
    --savesInProgress_;
    if (!pendingSaves_.empty()) {
        auto next = std::move(pendingSaves_.front());
        pendingSaves_.pop_front();
        startSave(std::move(next));
        return;
    }
    if (savesInProgress_ == 0) {
        auto waiters = std::move(saveWaiters_);
        saveWaiters_.clear();
        for (auto& waiter : waiters) waiter();
    }
}

void ProjectDocument::waitForSaves(std::function<void()> resume) {
    if (savesInProgress_ < 1 && pendingSaves_.empty()) {
        resume();
        return;
    }
    saveWaiters_.push_back(std::move(resume));
}

}  // namespace klavora::editor
