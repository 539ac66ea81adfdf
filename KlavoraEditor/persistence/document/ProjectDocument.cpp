// ProjectDocument: creation, identity, opening and materialization, change counting.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/ProjectDocumentState.h"
#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"
#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"

#include <QCoreApplication>
#include <QThread>

#include "platform/foundation/undo_manager.h"

namespace klavora::editor {
namespace {
constexpr std::string_view kCategory = "package";
}

bool hasEntriesOrFolders(const nlohmann::json& value) {
    for (const char* key : {"entries", "folders"}) {
        auto it = value.find(key);
        if (it != value.end() && it->is_array() && !it->empty()) return true;
    }
    return false;
}

bool hasEntries(const nlohmann::json& value) {
    auto it = value.find("entries");
    return it != value.end() && it->is_array() && !it->empty();
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string encodeShotCatalog(const nlohmann::json& catalog) {
    auto bytes = CanonicalJsonWriter::write(catalog);
    if (bytes.size() > 4'194'304) throw JsonEncodingError("the shot notes exceed 4 MiB");
    return bytes;
}

ProjectDocument::ProjectDocument(std::unique_ptr<DocumentSession> session, ProjectStoreHooks registry, QObject* parent)
    : QObject(parent),
      session_(session ? std::move(session) : std::make_unique<DocumentSession>()),
      registry_(std::move(registry)),
      shared_(std::make_shared<Shared>()),
      undoManager_(std::make_shared<platform::foundation::UndoManager>()),
      writeQueue_(std::make_unique<SerialWorkQueue>("klavora.editor.document-write")),
      checkpointQueue_(std::make_unique<SerialWorkQueue>("klavora.editor.checkpoint")),
      backgroundQueue_(std::make_unique<SerialWorkQueue>("klavora.editor.document-io")) {}

ProjectDocument::~ProjectDocument() {
    // Queued checkpoints of a released document end at once.
    shared_->alive = false;
    // The window shows this document's session: it goes with it.
    delete projectWindow_.data();
}

void ProjectDocument::onMain(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::optional<ProjectDocument::Path> ProjectDocument::fileURL() const {
    std::lock_guard lock(shared_->fileURLLock);
    return shared_->fileURL;
}

void ProjectDocument::setFileURLDirectly(const std::optional<Path>& url) {
    std::lock_guard lock(shared_->fileURLLock);
    shared_->fileURL = url;
}

bool ProjectDocument::saveAsInProgress() const {
    std::lock_guard lock(shared_->saveAsLock);
    return shared_->saveAsInProgress;
}

void ProjectDocument::setFileURL(const std::optional<Path>& url) {
    auto previous = fileURL();
    setFileURLDirectly(url);
    if (!previous && url) {
        // A first save gives the session its package, which imports and exports write into.
        QPointer<ProjectDocument> weak(this);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, to = *url] {
                if (weak && !weak->session_->projectURL) weak->session_->projectURL = to;
            },
            Qt::QueuedConnection);
        return;
    }
    if (!previous || !url) return;
    auto standard = [](const Path& p) { return std::filesystem::absolute(p).lexically_normal(); };
    if (standard(*previous) == standard(*url)) return;
    bool saveAs = saveAsInProgress();
    QPointer<ProjectDocument> weak(this);
    Path from = *previous, to = *url;
    // The bookkeeping runs on the main thread even when the document is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, hooks = registry_, saveAs, from, to] {
            if (saveAs) {
                if (hooks.recordOpened) hooks.recordOpened(to);
            } else if (hooks.relocate) {
                hooks.relocate(from, to);
            }
            if (!weak) return;
            weak->session_->projectURL = to;
            weak->session_->rebasePendingImports(from, to);
        },
        Qt::QueuedConnection);
}

std::string ProjectDocument::displayName() const {
    auto url = fileURL();
    if (!url) return "Untitled Project";
    auto name = url->filename();
    if (name.empty()) name = url->parent_path().filename();
    return name.stem().string();
}

void ProjectDocument::withPackageLocks(const std::vector<Path>& urls, const PackagePublicationLease* alreadyHeld,
                                       const std::function<void()>& body) {
    std::set<std::string> keys;
    for (const auto& url : urls) {
        auto more = ProjectPackageStore::lockKeys(url);
        keys.insert(more.begin(), more.end());
    }
    if (alreadyHeld)
        for (const auto& key : alreadyHeld->keys()) keys.erase(key);
    if (keys.empty()) {
        body();
        return;
    }
    auto lease = PackagePublicationLease::acquire(keys);
    body();
}

void ProjectDocument::load(const Path& url, LoadCompletion done, SessionFactory makeSession, ProjectStoreHooks registry) {
    // The read blocks on disk and on other processes' locks: it runs on its own thread, and the
    // document is made on the main thread only once the read succeeded.
    // One process-wide reader thread, joined at exit.
    static SerialWorkQueue openQueue("klavora.editor.open");
    openQueue.async([url, done = std::move(done), makeSession = std::move(makeSession),
                     registry = std::move(registry)]() mutable {
        auto loaded = std::make_shared<std::optional<LoadedProjectPackage>>();
        std::exception_ptr error;
        try {
            withPackageLocks({url}, nullptr, [&] { *loaded = ProjectPackageStore::read(url); });
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [url, loaded, error, done = std::move(done), makeSession = std::move(makeSession),
             registry = std::move(registry)] {
                if (error) {
                    done(nullptr, error);
                    return;
                }
                auto document = std::make_unique<ProjectDocument>(makeSession ? makeSession() : nullptr, registry);
                document->setFileURL(url);
                document->setFileType(projectTypeIdentifier);
                document->storeLoadedPackage(std::move(**loaded));
                done(std::move(document), nullptr);
            },
            Qt::QueuedConnection);
    });
}

bool ProjectDocument::readFromURL(const Path& url, std::exception_ptr* error) {
    try {
        std::optional<LoadedProjectPackage> loaded;
        withPackageLocks({url}, nullptr, [&] { loaded = ProjectPackageStore::read(url); });
        storeLoadedPackage(std::move(*loaded));
        return true;
    } catch (...) {
        if (error) *error = std::current_exception();
        return false;
    }
}

void ProjectDocument::storeLoadedPackage(LoadedProjectPackage loaded) {
    auto timelineCount = loaded.projectFile.timelines.size();
    loadedProjectFile_ = std::move(loaded.projectFile);
    loadedManifest_ = std::move(loaded.manifest);
    loadedGenerationLog_ = std::move(loaded.generationLog);
    loadedShotCatalog_ = std::move(loaded.shotCatalog);
    shotCatalogLoadFailed_ = loaded.shotCatalogUnreadable;
    {
        std::lock_guard lock(shared_->metadataRecoveryLock);
        shared_->manifestLoadFailed = loaded.manifestUnreadable;
        shared_->generationLogLoadFailed = loaded.generationLogUnreadable;
    }
    EditorLog::write(EditorLog::Level::info, kCategory, "read succeeded timelines=" + std::to_string(timelineCount));
}

bool ProjectDocument::manifestLoadFailed() const {
    std::lock_guard lock(shared_->metadataRecoveryLock);
    return shared_->manifestLoadFailed;
}

bool ProjectDocument::generationLogLoadFailed() const {
    std::lock_guard lock(shared_->metadataRecoveryLock);
    return shared_->generationLogLoadFailed;
}

void ProjectDocument::materializeForEditing() {
    if (isMaterializedForEditing_) return;
    isMaterializedForEditing_ = true;
    auto& session = *session_;
    if (loadedProjectFile_) {
        session.minimumProjectFormat = loadedProjectFile_->klavoraFormat;
        auto book = ProjectSequenceBook::make(std::move(loadedProjectFile_->timelines), loadedProjectFile_->activeTimelineId,
                                              loadedProjectFile_->openTimelineIds, loadedProjectFile_->viewStates);
        if (book) session.adoptSequenceBook(std::move(*book));
        loadedProjectFile_.reset();
    }
    session.undoManager = undoManager_;
    session.projectURL = fileURL();
    session.repointPackagedLUTs();
    QPointer<ProjectDocument> weak(this);
    session.onCheckpointWanted = [weak] {
        if (weak) weak->scheduleProjectCheckpointAutosave();
    };
    if (loadedManifest_) {
        session.mediaManifest = std::move(loadedManifest_);
        loadedManifest_.reset();
        restoreLibraryEntries();
    }
    // An unread library might reference folders the sweep would delete.
    if (!manifestLoadFailed()) {
        session.repairFolderReferences();
        startOpenSweep();
    }
    if (loadedGenerationLog_) {
        bool same = session.generationLog.value("version", nlohmann::json()) == loadedGenerationLog_->value("version", nlohmann::json()) &&
                    session.generationLog.value("entries", nlohmann::json()) == loadedGenerationLog_->value("entries", nlohmann::json());
        session.setGenerationLog(std::move(*loadedGenerationLog_), same);
        loadedGenerationLog_.reset();
    } else if (!hasEntries(session.generationLog)) {
        session.backfillGenerationLog();
    }
    session.shotCatalog = std::move(loadedShotCatalog_);
    loadedShotCatalog_.reset();
    session.shotCatalogLoadError = shotCatalogLoadFailed_ ? std::optional<std::string>(shotNotesWarning) : std::nullopt;
    if (session.projectRevision != 0) {
        session.willChange(SessionProperty::projectRevision);
        session.projectRevision = 0;
    }
    if (fileURL()) onMain([this] { checkStoredPoster(); });
}

void ProjectDocument::updateChangeCount(ChangeType change) {
    switch (change) {
    case ChangeType::done:
    case ChangeType::redone: ++changeCount_; break;
    case ChangeType::undone: --changeCount_; break;
    case ChangeType::cleared: savedChangeCount_ = autosavedChangeCount_ = changeCount_; break;
    case ChangeType::autosaved: autosavedChangeCount_ = changeCount_; break;
    case ChangeType::readOtherContents: break;
    }
    if (session_->isDocumentEdited != isDocumentEdited()) session_->isDocumentEdited = isDocumentEdited();
    if (change == ChangeType::done || change == ChangeType::undone || change == ChangeType::redone)
        requestDurableCheckpoint(false);
}

void ProjectDocument::updateChangeCountWithToken(std::int64_t token, SaveOperation operation) {
    if (operation != SaveOperation::saveTo) {
        savedChangeCount_ = token;
        autosavedChangeCount_ = token;
    }
    if (session_->isDocumentEdited != isDocumentEdited()) session_->isDocumentEdited = isDocumentEdited();
}

std::int64_t ProjectDocument::checkpointGeneration() const {
    std::lock_guard lock(shared_->checkpointLock);
    return shared_->checkpointGeneration;
}

std::int64_t ProjectDocument::lastCommittedPackageSeq() const {
    std::lock_guard lock(shared_->checkpointLock);
    return shared_->lastCommittedPackageSeq;
}

}  // namespace klavora::editor
