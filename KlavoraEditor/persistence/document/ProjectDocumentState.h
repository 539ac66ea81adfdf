#pragma once
// State of ProjectDocument shared with its worker threads (private to the document's sources).

#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <atomic>
#include <mutex>
#include <semaphore>
#include <set>

namespace klavora::editor {

struct ProjectDocument::Snapshot {
    std::optional<ProjectFormat> projectFile;
    std::optional<nlohmann::json> manifest;
    std::optional<nlohmann::json> generationLog;
    std::optional<nlohmann::json> shotCatalog;
    std::optional<std::string> thumbnail;
    bool removeThumbnail = false;
    std::optional<Path> sourceProjectURL;
    bool isInPlaceDocumentSave = false;
    bool adoptsPublishedPackage = false;
    bool preparedForWrite = false;
    std::int64_t seq = 0;
    std::optional<std::set<std::string>> leaseKeys;  // keys of the running save's lease
};

struct ProjectDocument::Shared {
    std::atomic<bool> alive{true};

    std::mutex metadataRecoveryLock;
    bool manifestLoadFailed = false;
    bool generationLogLoadFailed = false;
    bool pendingManifestRecoveryRetirement = false;
    bool pendingGenerationLogRecoveryRetirement = false;

    std::mutex checkpointLock;
    std::int64_t checkpointGeneration = 0;
    std::int64_t lastCommittedPackageSeq = 0;

    std::counting_semaphore<1> packagePublicationGate{1};

    mutable std::mutex fileURLLock;
    std::optional<Path> fileURL;

    mutable std::mutex saveAsLock;  // the locked flag of a running Save As
    bool saveAsInProgress = false;

    std::mutex snapshotLock;
    Snapshot snapshot;

    // Waits for the gate while the document lives; false once it is gone.
    bool acquireGate() {
        while (!packagePublicationGate.try_acquire_for(std::chrono::milliseconds(50)))
            if (!alive) return false;
        return true;
    }
};

// Members of a library or generation-log value.
bool hasEntriesOrFolders(const nlohmann::json& value);
bool hasEntries(const nlohmann::json& value);
// The message of an error, for log lines and refusals.
std::string describe(std::exception_ptr error);
// The shot notes' own encoding, refused above 4 MiB.
std::string encodeShotCatalog(const nlohmann::json& catalog);

}  // namespace klavora::editor
