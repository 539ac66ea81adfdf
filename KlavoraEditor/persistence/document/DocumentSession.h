#pragma once
// What the project document needs of the editing session: the model's EditingSession plus the
// project-level state a document reads and writes (open tabs, view states, format number,
// library, generation log, shot notes, edited flag, package location) and the hooks it calls.
// The editor's full session derives from this and overrides the hooks; the defaults keep the
// state in memory and do nothing else.

#include "KlavoraEditor/persistence/document/CanvasMismatch.h"
#include "KlavoraEditor/persistence/document/LibraryAssetLocation.h"
#include "KlavoraEditor/persistence/document/MediaPictures.h"
#include "KlavoraEditor/persistence/package/ProjectSequenceBook.h"
#include "KlavoraEditor/core/model/EditingSession.h"
#include "KlavoraEditor/persistence/package/SequenceSurfaceState.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class DocumentSession : public EditingSession {
public:
    DocumentSession();
    ~DocumentSession() override;

    // What the document's poster draws video pictures with; none: boxes, reported as not drawn.
    MediaPictures mediaPictures;
    std::vector<std::string> openTimelineIds;
    std::map<std::string, SequenceSurfaceState> viewStates;
    std::int64_t minimumProjectFormat = 4;
    std::optional<nlohmann::json> mediaManifest;   // {"version", "entries", "folders"}
    nlohmann::json generationLog = nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}};
    std::optional<nlohmann::json> shotCatalog;
    std::optional<std::string> shotCatalogLoadError;
    bool isDocumentEdited = false;
    std::optional<std::filesystem::path> projectURL;
    std::function<void()> onCheckpointWanted;
    bool previewSessionClosed = false;
    std::vector<LibraryAssetLocation> mediaAssets;
    std::set<std::string> missingMediaRefs;
    // Local path of a colour look-up table -> its path inside the package; saves write the latter.
    std::map<std::string, std::string> packagedLUTRelativeByLocalPath;
    std::size_t generationLogChangeNotices = 0;  // observed changes of the generation log

    const std::optional<CanvasMismatch>& pendingSettingsMismatch() const { return pendingSettingsMismatch_; }
    // Observed setter: observers hear only real changes.
    void setPendingSettingsMismatch(std::optional<CanvasMismatch> mismatch);
    std::vector<std::function<void()>> pendingSettingsMismatchObservers;

    ProjectSequenceBook sequenceBook() const;
    void adoptSequenceBook(ProjectSequenceBook book);
    // The format number a save writes: at least the opened format, 5 with shot notes, and what
    // the timelines need.
    std::int64_t projectFormatToWrite() const;
    std::optional<nlohmann::json> shotCatalogForSave() const { return shotCatalog; }
    void setGenerationLog(nlohmann::json log, bool quietly);

    // Hooks of the library, playback and interface; no-ops here.
    virtual void flushManifestFacts() {}
    virtual void captureLiveViewState() {}
    virtual void applyActiveTimelineView() {}
    virtual void repointPackagedLUTs() {}
    virtual void repairFolderReferences() {}
    virtual void backfillGenerationLog() {}
    virtual void queueLibraryFacts(const std::vector<std::string>& /*assetIds*/) {}
    virtual void writePendingLibraryFacts() {}
    // Carries the files of assets whose import is still pending from the package's previous folder to
    // its new one; the others keep their references, with a warning.
    virtual void rebasePendingImports(const std::filesystem::path& from, const std::filesystem::path& to);
    // The library was read back from the package (its manifest is in place); the editor's session
    // builds its library items from it.
    virtual void libraryEntriesRestored() {}
    // The media of these library entries has no file.
    virtual void missingMediaRestored(std::set<std::string> refs) { missingMediaRefs = std::move(refs); }
    // The state of a library item's file for poster signatures; none for an unknown item.
    virtual std::optional<std::string> mediaSignature(const std::string& /*mediaRef*/) const { return std::nullopt; }
    // Ends playback, previews, caption generation and caches when the project closes.
    virtual void tearDownForClose() {}
    // Runs on the Qt main thread's event loop.
    void runOnMainThreadAfter(double delaySeconds, std::function<void()> work) override;

private:
    std::optional<CanvasMismatch> pendingSettingsMismatch_;
};

}  // namespace klavora::editor
