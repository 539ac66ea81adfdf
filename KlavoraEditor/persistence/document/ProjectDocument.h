#pragma once
// The document object of one open .klproject package: it reads the package, hands its content to
// the editing session, saves through one serial save queue, writes durable checkpoints after
// every edit, autosaves, keeps the poster, and closes or moves the project to the Trash without
// losing edits. Lives on the Qt main thread; the write and the checkpoints run on its own worker
// threads. Asynchronous operations report through completions called on the main thread.

#include "KlavoraEditor/persistence/document/DocumentSession.h"
#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/persistence/document/ProjectStoreHooks.h"
#include "KlavoraEditor/persistence/package/LoadedProjectPackage.h"
#include "KlavoraEditor/persistence/package/PackagePublicationLease.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
class UndoManager;
}

namespace klavora::editor {

class SerialWorkQueue;

class ProjectDocument : public QObject {
    Q_OBJECT

public:
    using Path = std::filesystem::path;
    using Date = std::chrono::system_clock::time_point;
    using Completion = std::function<void(std::exception_ptr)>;

    static constexpr const char* projectTypeIdentifier = "klavora.editor.project";
    static constexpr const char* shotNotesWarning =
        "Saved shot notes are missing or unreadable. The original file is preserved.";

    enum class SaveOperation { save = 0, saveAs = 1, saveTo = 2, autosaveInPlace = 3 };
    enum class ChangeType { done = 0, undone = 1, cleared = 2, readOtherContents = 3, autosaved = 4, redone = 5 };

    struct PendingSave {
        Path url;
        std::string typeName;
        SaveOperation operation = SaveOperation::save;
        Completion completion;
    };

    // A save under a new name or a move reaches the project registry through `registry`.
    explicit ProjectDocument(std::unique_ptr<DocumentSession> session = nullptr, ProjectStoreHooks registry = {},
                             QObject* parent = nullptr);
    ~ProjectDocument() override;

    DocumentSession& sessionModel() { return *session_; }
    platform::foundation::UndoManager& undoManager() { return *undoManager_; }
    const DocumentSession& sessionModel() const { return *session_; }

    // Identity.
    std::optional<Path> fileURL() const;  // any thread
    void setFileURL(const std::optional<Path>& url);  // any thread; moves bookkeeping to the main thread
    std::string displayName() const;
    void setDisplayName(const std::optional<std::string>& name) { storedDisplayName_ = name; }
    std::string fileType() const { return fileType_; }
    void setFileType(std::string type) { fileType_ = std::move(type); }
    std::optional<Date> fileModificationDate() const { return fileModificationDate_; }
    void setFileModificationDate(std::optional<Date> date) { fileModificationDate_ = date; }

    // Opening.
    using LoadCompletion = std::function<void(std::unique_ptr<ProjectDocument>, std::exception_ptr)>;
    // Makes the editing session a new document works on; none gives the plain document session.
    using SessionFactory = std::function<std::unique_ptr<DocumentSession>()>;
    // Reads on a worker thread under the package lock; creates the document on the main thread.
    static void load(const Path& url, LoadCompletion done, SessionFactory makeSession = {},
                     ProjectStoreHooks registry = {});
    // Reads synchronously on the calling thread; false (with the error) keeps nothing.
    bool readFromURL(const Path& url, std::exception_ptr* error = nullptr);
    static void withPackageLocks(const std::vector<Path>& urls, const PackagePublicationLease* alreadyHeld,
                                 const std::function<void()>& body);
    void storeLoadedPackage(LoadedProjectPackage loaded);
    void materializeForEditing();
    bool isMaterializedForEditing() const { return isMaterializedForEditing_; }
    bool manifestLoadFailed() const;
    bool generationLogLoadFailed() const;
    bool shotCatalogLoadFailed() const { return shotCatalogLoadFailed_; }

    // Change counting.
    void updateChangeCount(ChangeType change);
    bool isDocumentEdited() const { return changeCount_ != savedChangeCount_; }
    bool hasUnautosavedChanges() const { return changeCount_ != autosavedChangeCount_; }

    // Saving.
    void saveToURL(const Path& url, const std::string& typeName, SaveOperation operation, Completion completion);
    void waitForSaves(std::function<void()> resume);
    // Writes the prepared snapshot; any thread. Raises the write's error.
    void writeToURL(const Path& url);
    int savesInProgress() const { return savesInProgress_; }
    std::size_t pendingSaveCount() const { return pendingSaves_.size(); }
    bool saveAsInProgress() const;

    // Durable checkpoints and autosave.
    std::optional<std::int64_t> requestDurableCheckpoint(bool force);
    void waitForDurableCheckpoint(std::int64_t generation, Completion completion);
    void drainCheckpointQueue(std::function<void()> resume);
    void scheduleProjectCheckpointAutosave();
    void autosaveCurrentDocument(Completion completion);
    void checkpointAndAutosave(Completion completion);
    std::int64_t checkpointGeneration() const;
    // Runs on the main thread after a durable checkpoint replaced a library or generation log that
    // was unreadable at open (the unreadable file kept as a recovery copy); says which were replaced.
    using MetadataRecoveryHook = std::function<void(bool library, bool generationLog)>;
    void setMetadataRecoveryHook(MetadataRecoveryHook hook) { metadataRecoveryHook_ = std::move(hook); }
    std::int64_t lastCommittedPackageSeq() const;

    // Closing and the Trash.
    void saveBeforeClosing(Completion completion);
    void close();
    bool isClosed() const { return closed_; }
    // The operation runs on a worker thread and answers with the package's place in the Trash.
    using TrashOperation = std::function<std::optional<Path>()>;
    void moveToTrash(TrashOperation operation, std::function<void(bool, std::exception_ptr)> completion);
    // Cancels a running move: it ends with CancellationError at its next cancellation point (after
    // the package reached the Trash, before each checkpoint into it). No effect when no move runs.
    void cancelTrashMove();
    bool isSavingBeforeClose() const { return isSavingBeforeClose_; }
    bool isDeletingProject() const { return isDeletingProject_; }

    // Poster.
    std::optional<std::string> currentThumbnailData();
    void refreshThumbnail();
    void checkStoredPoster();
    bool thumbnailInFlight() const { return thumbnailInFlight_; }

    // The library of an opened project.
    void restoreLibraryEntries();
    void startOpenSweep();

    // The project window (built on first use) and the window kept for closing.
    QWidget* makeWindowControllers();
    QWidget* projectWindow() const { return projectWindow_; }
    // Makes the window's controller (a child of the window) and restores the window's saved frame;
    // installed by the application. Without it the window restores its frame itself.
    using WindowControllerFactory = std::function<void(ProjectDocument&, QWidget* window)>;
    static WindowControllerFactory& windowControllerFactory();

signals:
    void closed();

private:
    struct Shared;
    struct Snapshot;

    void startSave(PendingSave save);
    void tryStartSave(std::shared_ptr<PendingSave> save);
    void tryLeaseForSave(std::shared_ptr<PendingSave> save, std::vector<Path> urls);
    void performSave(PendingSave save);
    void prepareSnapshotForWrite();
    void finishSave(PendingSave save, std::exception_ptr error);
    void baseSave(const Path& url, SaveOperation operation, Completion done);
    void updateChangeCountWithToken(std::int64_t token, SaveOperation operation);
    void autosaveWithImplicitCancellability(Completion done);
    void setFileURLDirectly(const std::optional<Path>& url);
    ProjectFormat projectValueForWrite();
    void onMain(std::function<void()> work);
    void finishLibraryRestore(const std::vector<LibraryRestore::Candidate>& candidates,
                              const std::set<std::string>& existing, std::set<std::string> missing,
                              std::size_t unresolved);
    void finishThumbnail(const std::string& signature, const std::optional<std::string>& jpeg);
    void checkpointIntoTrash(Path trashPlace, Path packageURL, std::int64_t startRevision,
                             std::function<void(bool, std::exception_ptr)> completion);
    void failTrashMove(std::exception_ptr error, std::optional<Path> trashPlace, std::int64_t startRevision,
                       std::function<void(bool, std::exception_ptr)> completion);

    std::unique_ptr<DocumentSession> session_;
    ProjectStoreHooks registry_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<platform::foundation::UndoManager> undoManager_;
    std::string fileType_ = projectTypeIdentifier;
    std::optional<std::string> storedDisplayName_;
    std::optional<Date> fileModificationDate_;
    QPointer<QWidget> projectWindow_;

    std::optional<ProjectFormat> loadedProjectFile_;
    std::optional<nlohmann::json> loadedManifest_;
    std::optional<nlohmann::json> loadedGenerationLog_;
    std::optional<nlohmann::json> loadedShotCatalog_;
    bool shotCatalogLoadFailed_ = false;
    bool isMaterializedForEditing_ = false;

    std::int64_t changeCount_ = 0;
    std::int64_t savedChangeCount_ = 0;
    std::int64_t autosavedChangeCount_ = 0;

    int savesInProgress_ = 0;
    std::deque<PendingSave> pendingSaves_;
    std::vector<std::function<void()>> saveWaiters_;
    std::optional<PackagePublicationLease> snapshotPackagePublicationLease_;
    bool projectCheckpointAutosaveScheduled_ = false;
    bool isSavingBeforeClose_ = false;
    bool isDeletingProject_ = false;
    bool trashMoveCancelled_ = false;
    MetadataRecoveryHook metadataRecoveryHook_;
    bool closed_ = false;

    std::optional<std::string> cachedThumbnail_;
    std::optional<std::string> cachedThumbnailSignature_;
    bool thumbnailInFlight_ = false;
    std::uint64_t restoreToken_ = 0;  // a newer restore or the close makes older scan results stale

    // Declared last: destroyed first, so their threads stop before the state they use goes.
    std::unique_ptr<SerialWorkQueue> writeQueue_;
    std::unique_ptr<SerialWorkQueue> checkpointQueue_;
    std::unique_ptr<SerialWorkQueue> backgroundQueue_;
};

}  // namespace klavora::editor
