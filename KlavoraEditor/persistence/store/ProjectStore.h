#pragma once
// The project registry: every .klproject package the user opened or created, kept in
// recent-projects.json of the projects folder. Used on the main thread; the list is read on a
// background thread at construction. Edits made while loading are replayed on the loaded list.
//
// Several editor processes share the file. Each save takes the registry's cross-process lock,
// re-reads the file and replays this process's unsaved edits on what is stored, so an entry
// written by another process is never lost. An unreadable file is moved aside first and never
// overwritten; a failed save is retried every 2 seconds.

#include "KlavoraEditor/persistence/document/ProjectStoreHooks.h"
#include "KlavoraEditor/persistence/store/MainThreadEnvironment.h"
#include "KlavoraEditor/persistence/store/ProjectListFile.h"
#include "KlavoraEditor/persistence/store/ProjectListing.h"
#include "KlavoraEditor/persistence/store/ProjectRemovalShell.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class ProjectStore : public std::enable_shared_from_this<ProjectStore> {
public:
    using Path = std::filesystem::path;
    using Task = std::function<void()>;

    using Environment = MainThreadEnvironment;

    static constexpr std::chrono::milliseconds kSaveRetryDelay{2000};

    // Creates the store and starts loading `fileURL`.
    static std::shared_ptr<ProjectStore> create(Path fileURL, Environment environment = Environment::qt());
    // The process-wide store over defaultFileURL(), made on first use (main thread only).
    static ProjectStore& shared();
    // <Documents>/Klavora: $XDG_DOCUMENTS_DIR when absolute, else ~/Documents.
    static std::optional<Path> projectsFolder();
    static std::optional<Path> defaultFileURL();

    const Path& fileURL() const { return fileURL_; }
    const std::vector<ProjectListing>& entries() const { return entries_; }
    bool isLoading() const { return isLoading_; }
    std::size_t pendingMutationCount() const { return pendingMutations_.size(); }
    bool saveRetryScheduled() const { return saveRetryScheduled_; }
    bool registryQuarantineFailed() const { return registryQuarantineFailed_; }
    const std::optional<double>& earlierListMergedAt() const { return earlierListMergedAt_; }

    void recordOpened(const Path& url);
    void forget(const Path& url);
    void recordMoved(const Path& from, const Path& to);
    std::optional<std::string> projectID(const Path& url) const;
    // What a document reports to this registry: a save under a new name is recorded as opened, a move
    // re-points the entry. The hooks do nothing once the store is gone.
    ProjectStoreHooks documentHooks();

    // Moves the package to the Trash; none when nothing existed there.
    std::optional<Path> trashItem(const Path& url);
    // Replaces the Trash step (tests).
    std::function<std::optional<Path>(const Path&)> trashOperation;

    // Moves a listed package to the Trash (through its open document when one shows it) and
    // forgets it. True when nothing had to be moved. Raises ProjectRemovalFailure only.
    bool moveToTrash(const Path& url, ProjectRemovalShell& shell);

    // Writes the registry now; false when it failed (a retry is then scheduled).
    bool save();

    // Called after every published change.
    std::function<void()> onChange;

private:
    using Edit = std::function<void(std::vector<ProjectListing>&, double now)>;
    struct TimedEdit {
        Edit edit;
        double time = 0;
    };

    ProjectStore(Path fileURL, Environment environment);
    void load();
    void finishLoading(ProjectListFile::LoadedList loaded);
    void request(Edit edit);
    void scheduleSaveRetry();
    void changed();

    Path fileURL_;
    Environment environment_;
    std::vector<ProjectListing> entries_;
    bool isLoading_ = false;
    std::vector<Edit> pendingMutations_;
    bool saveRetryScheduled_ = false;
    bool registryQuarantineFailed_ = false;
    std::optional<double> earlierListMergedAt_;
    // Edits not yet written; each save replays them on the stored list.
    std::vector<TimedEdit> unsavedEdits_;
};

}  // namespace klavora::editor
