#pragma once
// The editing session of one open project: its timelines, library and logs with everything the
// editor's windows show about it. Observed properties announce only real changes; three counters
// (projectRevision, timelineRenderRevision, posterMediaRevision) tell readers that content changed
// without comparing it. Every committed edit is one undo step or none.
//
// The session's operations are spread over one source file per extension (EditorSessionCore,
// EditorSessionCues, EditorSessionKeyframes, ...). Main thread only.

#include "KlavoraEditor/persistence/document/DocumentSession.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/core/model/KeyframedProperty.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/AssetIntakeScanner.h"
#include "KlavoraEditor/engine/session/ClipClipboard.h"
#include "KlavoraEditor/engine/editplanning/nest/NestSelectionSnapshot.h"
#include "KlavoraEditor/engine/session/NestLanes.h"
#include "KlavoraEditor/engine/session/ClipDerivationActivity.h"
#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "KlavoraEditor/engine/session/DerivedMediaServices.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/LibraryUndoSnapshot.h"
#include "KlavoraEditor/engine/session/LinkedClips.h"
#include "KlavoraEditor/engine/session/LoudnessReport.h"
#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/engine/session/MediaFacts.h"
#include "KlavoraEditor/engine/session/SessionBackends.h"
#include "KlavoraEditor/engine/session/SessionTask.h"
#include "KlavoraEditor/engine/session/SmoothSlowMotionPlan.h"
#include "KlavoraEditor/engine/session/SourceFileStamp.h"
#include "KlavoraEditor/engine/session/SubjectAnalysis.h"
#include "platform/loudness/audio_reader.h"
#include "platform/media/movie_writer.h"
#include "KlavoraEditor/engine/session/ObservationRegistry.h"
#include "KlavoraEditor/engine/session/PlaybackEngine.h"
#include "KlavoraEditor/core/text/TextLook.h"
#include "KlavoraEditor/core/text/TextLookStore.h"
#include "KlavoraEditor/core/text/TitlePresetCatalog.h"
#include "KlavoraEditor/engine/session/TextBoxFit.h"
#include "KlavoraEditor/engine/voiceover/VoiceoverTake.h"
#include "KlavoraEditor/engine/session/Observed.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/delivery/DeliveryCheckPlan.h"
#include "KlavoraEditor/engine/delivery/DeliveryJob.h"
#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/persistence/store/EditRecipePlan.h"
#include "KlavoraEditor/persistence/store/ProjectRevisionArchive.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"
#include "KlavoraEditor/engine/session/ShotCatalog.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {
class DeliveryQueue;
class SerialWorkQueue;
class PreviewSession;
class RevisionSession;
class SettingsConflictSession;
class VoiceoverRecorder;
} // namespace klavora::editor
namespace platform::pasteboard {
class Pasteboard;
}

namespace klavora::editor {

class EditorSession : public DocumentSession {
public:
    using AssetList = std::vector<std::shared_ptr<LibraryAsset>>;
    using AssetIndex = std::map<std::string, std::shared_ptr<LibraryAsset>>;
    // Runs work on the main thread after a delay; replaces the event loop (tests drive it by hand).
    using Scheduler = std::function<void(double delaySeconds, std::function<void()> work)>;

    static constexpr double kAgentActivityLingerSeconds = 1.5;
    static constexpr int64_t kMarkerFormat = 7;

    // `backends` fill mediaReads (and the poster's mediaPictures), audioReaderFactory, loudnessMeterFactory,
    // frameInterpolator,
    // objectTracker, subjectFinder and audioCapture.
    explicit EditorSession(bool observesAppActivation, std::shared_ptr<UserDefaults> defaults = UserDefaults::standard(),
                           SessionBackends backends = {});
    // The backends this session works through, for a copy of it.
    SessionBackends backends() const;
    // Refusals sound the system's alert through the backends' beep.
    void beep() override;
    // The user defaults this session reads and writes its view settings through.
    UserDefaults& userDefaults() const { return *defaults_; }
    ~EditorSession() override;

    // The session's observation registry; every announcement passes through it.
    ObservationRegistry observation;

    // ---- Project content and identity (tracked assignments raise projectRevision) ----
    void assignTimelines(std::vector<Timeline> value);
    // An in-place edit of the timelines: announced, both counters raised, whether or not it changed.
    void editTimelinesInPlace(const std::function<void(std::vector<Timeline>&)>& edit);
    void assignActiveTimelineId(std::string value);
    void assignOpenTimelineIds(std::vector<std::string> value);
    void assignMediaManifest(std::optional<nlohmann::json> value);
    void assignGenerationLog(nlohmann::json value);
    void assignShotCatalog(std::optional<nlohmann::json> value);
    void assignProjectRevision(int64_t value);
    void assignTimelineRenderRevision(int64_t value);
    void setProjectURL(std::optional<std::filesystem::path> value);
    void refreshProjectId();
    // The registry lookup behind refreshProjectId: the project id for a standardized location.
    std::function<std::optional<std::string>(const std::filesystem::path&)> projectIdForURL;
    Observed<std::optional<std::string>> projectId{observation, "projectId"};
    Observed<std::optional<RevisionCatalog>> revisionCatalog{observation, "revisionCatalog", std::nullopt, Announce::always};
    std::optional<ProjectRevisionArchive::ExportLabels> exportRevisionLabels;
    std::optional<std::filesystem::path> revisionArchiveURLOverride;
    const std::string editorSessionID;
    const std::string mediaAssetClipboardOwnerToken;
    std::optional<std::string> latchedExportQueueProjectID;
    std::set<std::string> agentSizedTimelineIds;
    bool defersTrackPruning = false;
    std::set<std::string> tracksHeldForPruning;
    std::map<std::string, SequenceSurfaceState>& liveViewStates = viewStates;

    std::string exportQueueProjectID();
    std::string nextAgentEditActionName();
    int64_t agentEditOrdinal() const { return agentEditOrdinal_; }

    // ---- Library and media health ----
    void setMediaAssets(AssetList assets);
    const AssetList& libraryAssets() const;
    const AssetIndex& mediaAssetsById() const;
    static AssetIndex assetIndexById(const AssetList& assets);
    int64_t posterMediaRevision() const;
    const std::map<std::string, int64_t>& mediaRenderRevisionById() const;
    void bumpMediaRenderRevision(const std::string& assetId);
    std::optional<std::string> mediaRenderSignature(const std::string& assetId) const;
    void setOfflineMediaRefs(std::set<std::string> refs);
    void setUnprocessableMediaRefs(std::set<std::string> refs);
    void setMissingMediaRefs(std::set<std::string> refs);
    const std::set<std::string>& offlineMediaRefs() const;
    const std::set<std::string>& unprocessableMediaRefs() const;
    bool isMediaUnavailable(const std::string& mediaRef) const;
    Observed<std::set<std::string>> unreadableMediaRefs{observation, "unreadableMediaRefs"};
    Observed<std::set<std::string>> unreadableImports{observation, "unreadableImports"};
    // Starts a new check of missing media files off the main thread; a newer check replaces it.
    virtual void scheduleMissingMediaRefresh();
    std::size_t missingMediaRefreshCount = 0;

    // ---- Playback and playhead ----
    void setCurrentFrame(int64_t frame);
    void setSourcePlayheadFrame(int64_t frame);
    void setLoopPlaybackEnabled(bool enabled);
    int64_t currentFrame() const;
    int64_t sourcePlayheadFrame() const;
    bool loopPlaybackEnabled() const;
    struct PlayheadState {
        int64_t timelineFrame = 0;
        int64_t sourceFrame = 0;
    };
    // Separately observed pair for views that only follow the playhead.
    const PlayheadState& playheadState() const { return playheadState_; }
    ObservationRegistry playheadObservation;
    Observed<bool> isPlaying{observation, "isPlaying"};
    Observed<bool> isScrubbing{observation, "isScrubbing"};
    bool isTimelineSkimmerPreviewActive = false;
    // Whether a player exists; player syncs are counted (the playback service re-applies the loop range).
    bool hasPlaybackEngine = false;
    virtual void syncPlayerState() { ++playerSyncCount; }
    std::size_t playerSyncCount = 0;
    // Keeps the active timeline's playhead, zoom and scroll offset in liveViewStates.
    void captureLiveViewState() override;
    // Clamps into the active timeline and moves the playhead there.
    void seekFromSkimmer(int64_t frame);

    // ---- Drag state ----
    std::optional<Timeline> preDragTimeline;
    void restoreDragSnapshot();

    // ---- Selection, clipboard and view state ----
    Observed<std::set<std::string>> selectedClipIds{observation, "selectedClipIds"};
    Observed<bool> isMarqueeSelecting{observation, "isMarqueeSelecting"};
    Observed<std::optional<SelectedGap>> selectedGap{observation, "selectedGap"};
    void setSelectedTimelineRange(std::optional<SequenceRangeSelection> range);
    const std::optional<SequenceRangeSelection>& selectedTimelineRange() const;
    Observed<std::set<std::string>> selectedMediaAssetIds{observation, "selectedMediaAssetIds"};
    Observed<std::set<std::string>> selectedFolderIds{observation, "selectedFolderIds"};
    Observed<std::set<std::string>> selectedTimelineIds{observation, "selectedTimelineIds"};
    Observed<std::optional<std::string>> clipClipboardPasteboardToken{observation, "clipClipboardPasteboardToken"};
    Observed<std::optional<std::string>> pendingSwapClipId{observation, "pendingSwapClipId"};
    Observed<std::set<std::string>> pendingReplacements{observation, "pendingReplacements"};
    Observed<double> zoomScale{observation, "zoomScale", 3.0};
    Observed<double> timelineVisibleWidth{observation, "timelineVisibleWidth"};
    double timelineScrollOffsetX = 0;
    Observed<std::optional<double>> timelineScrollRestoreX{observation, "timelineScrollRestoreX"};
    Observed<bool> restoredSavedViewState{observation, "restoredSavedViewState"};
    void setCanvasZoom(double zoom);
    double canvasZoom() const;
    Observed<CanvasOffset> canvasOffset{observation, "canvasOffset"};
    Observed<std::optional<WorkspaceRegion>> focusedRegion{observation, "focusedRegion"};
    Observed<EditTool> toolMode{observation, "toolMode", EditTool::pointer};
    Observed<bool> snappingEnabled{observation, "snappingEnabled", true};
    Observed<bool> cropEditingActive{observation, "cropEditingActive"};
    Observed<bool> transformEditingActive{observation, "transformEditingActive"};
    Observed<std::optional<std::string>> screenKeySamplingClipId{observation, "screenKeySamplingClipId"};

    // ---- Persisted view settings (every assignment writes the user defaults) ----
    void setRetimeRipple(RetimeRipple value);
    void setProductionDrawerVisible(bool visible);
    void setContextDockVisible(bool visible);
    void setTrackControlsVisible(bool visible);
    void setColorsPaletteVisible(bool visible);
    void setKeyframesPanelVisible(bool visible);
    RetimeRipple retimeRipple() const;
    bool productionDrawerVisible() const;
    bool contextDockVisible() const;
    bool trackControlsVisible() const;
    bool colorsPaletteVisible() const;
    bool keyframesPanelVisible() const;

    // ---- Panels, dialogs and requests ----
    Observed<bool> showExportDialog{observation, "showExportDialog"};
    Observed<bool> showRevisionDialog{observation, "showRevisionDialog"};
    Observed<bool> showMarkersDialog{observation, "showMarkersDialog"};
    Observed<std::optional<std::string>> markerEditError{observation, "markerEditError"};
    Observed<bool> showVoiceoverDialog{observation, "showVoiceoverDialog"};
    Observed<bool> showShotTakesDialog{observation, "showShotTakesDialog"};
    Observed<std::optional<std::string>> timelineTabRenameRequest{observation, "timelineTabRenameRequest"};
    Observed<InspectorRevealRequest> inspectorRevealRequest{observation, "inspectorRevealRequest"};
    std::function<void()> cancelTransientPreview;
    // Makes the context dock visible when hidden and posts a new reveal request.
    void revealInspector(InspectorDestination destination);

    // ---- Stage tabs ----
    Observed<std::vector<StageTab>> previewTabs{observation, "previewTabs", {StageTab{}}};
    Observed<std::string> activePreviewTabId{observation, "activePreviewTabId", StageTab::kTimelineTabId};
    Observed<std::vector<std::string>> previewTabHistory{observation, "previewTabHistory", {StageTab::kTimelineTabId}};
    Observed<int64_t> previewTabHistoryIndex{observation, "previewTabHistoryIndex"};
    // The active tab when the viewer shows a library item, none for the timeline.
    std::optional<StageTab> activePreviewTab() const;
    // Frames the viewer previews: the active tab's source length, else the active timeline's.
    int64_t activePreviewFrameCount() const;
    // Opens (or focuses) the item's tab, puts the source playhead at `frame` and records the visit.
    void openMediaPreviewTab(const LibraryAsset& asset, int64_t frame);
    // The user-facing form: the library selection follows, the library shows when asked.
    void showMediaPreview(const LibraryAsset& asset, int64_t frame, bool revealLibrary);
    void selectPreviewTab(const std::string& tabId);
    // Closes every media tab.
    void resetPreviewTabs();
    void pushPreviewTabHistory(const std::string& tabId);
    void syncLibrarySelectionToPreviewTab();

    // ---- Media panel ----
    Observed<std::vector<std::string>> mediaPanelOrderedItemIds{observation, "mediaPanelOrderedItemIds"};
    Observed<int64_t> mediaPanelColumnCount{observation, "mediaPanelColumnCount", 1};
    Observed<std::optional<std::string>> libraryScrollTarget{observation, "libraryScrollTarget"};
    Observed<std::optional<std::string>> mediaPanelRevealAssetId{observation, "mediaPanelRevealAssetId"};
    Observed<std::optional<std::string>> mediaPanelOpenFolderId{observation, "mediaPanelOpenFolderId"};
    Observed<std::optional<std::string>> mediaPanelCurrentFolderId{observation, "mediaPanelCurrentFolderId"};
    Observed<std::optional<std::string>> mediaPanelRenameFolderId{observation, "mediaPanelRenameFolderId"};
    Observed<int64_t> mediaPanelPasteRequestTick{observation, "mediaPanelPasteRequestTick"};
    Observed<int64_t> mediaPanelImportRequestTick{observation, "mediaPanelImportRequestTick"};
    Observed<int64_t> mediaPanelShowMediaTabTick{observation, "mediaPanelShowMediaTabTick"};
    Observed<int64_t> mediaPanelShowColorsTabTick{observation, "mediaPanelShowColorsTabTick"};
    Observed<bool> mediaImportScanning{observation, "mediaImportScanning"};
    // Raises a request counter in place; announced every time.
    static void raiseRequest(Observed<int64_t>& tick);
    void setMediaPanelToast(std::optional<LibraryToast> toast);

    // ---- Caption, speech and voiceover work ----
    Observed<CaptionGenerationStatus> captionGeneration{observation, "captionGeneration"};
    Observed<int64_t> speechAnalyzingCount{observation, "speechAnalyzingCount"};
    // Whether the voiceover recorder is requesting access or recording into that timeline.
    virtual bool isVoiceoverCapturingInto(const std::string& timelineId) const;

    // ---- Agent activity ----
    void beginAgentActivity(std::optional<std::string> label);
    void endAgentActivity();
    int64_t agentActivityCount() const;
    const std::optional<std::string>& agentActivityLabel() const;
    bool agentActivityLingering() const;

    // ---- Edits ----
    // One clip edit of the active timeline as one undo step named `actionName`: only the clip's
    // track is snapshotted and restored, so the cost does not grow with the project. An edit that
    // leaves the clip as it was records nothing; an edit that throws leaves the session unchanged.
    // False when the clip is not on the active timeline or nothing changed.
    bool editClip(const std::string& clipId, const std::string& actionName, const std::function<void(Clip&)>& edit);
    // A mutation of some tracks of the active timeline, undone by restoring exactly those tracks.
    bool applyTrackMutation(const std::set<std::string>& trackIds, const std::string& actionName,
                            const std::function<void(std::vector<Track>&)>& mutation);
    std::optional<ClipLocation> indexedClipLocation(const std::string& clipId);
    // Moves clips of the active timeline to new starts, each as its own tracked change; no undo
    // step (the calling workflow owns it). The number of shifts applied.
    int64_t applyRippleShifts(const std::vector<RippleShift>& shifts);
    // Checks the project with `edited` as its active timeline (throws the validation error), then
    // installs it as one grouped undo step named `actionName`.
    void replaceActiveTimelineValidated(const Timeline& edited, const std::string& actionName);

    // ---- Library folders and library undo ----
    std::vector<LibraryFolder> libraryFolders() const;
    std::optional<LibraryFolder> folderLookup(const std::string& folderId) const;
    // Sorted by name, case-insensitively; equal names keep manifest order.
    std::vector<LibraryFolder> childFolders(const std::optional<std::string>& parentId) const;
    AssetList assetsInFolder(const std::optional<std::string>& folderId) const;
    static FolderTreeIndex folderTreeIndex(const std::vector<LibraryFolder>& folders);
    static std::set<std::string> folderTreeCollect(const std::set<std::string>& ids,
                                                   const std::map<std::string, std::vector<std::string>>& children);
    static std::vector<LibraryFolder> folderAncestry(const std::string& folderId,
                                                     const std::map<std::string, LibraryFolder>& byId);
    static bool canMoveFolder(const std::string& folderId, const FolderTreeIndex& index,
                              const std::optional<std::string>& destinationId);
    // None when no item of that kind has the id; else its parent (itself none for the root).
    std::optional<std::optional<std::string>> libraryItemParent(const std::string& itemId, LibraryItemKind kind) const;
    std::string createFolder(const std::string& name, const std::optional<std::string>& parentId);
    void renameFolder(const std::string& folderId, const std::string& name);
    void deleteFolders(const std::set<std::string>& folderIds);
    void deleteFolder(const std::string& folderId) { deleteFolders({folderId}); }
    void moveLibraryItems(const std::set<std::string>& itemIds, const std::optional<std::string>& destinationId,
                          LibraryItemKind kind, const std::string& actionName);
    LibraryUndoSnapshot librarySelectionSnapshot() const;
    void restoreLibrarySnapshot(const LibraryUndoSnapshot& snapshot, const std::string& actionName);
    // Removes every clip showing one of the assets from every timeline; the removed clip ids.
    std::set<std::string> removeClipsUsingMedia(const std::set<std::string>& assetIds);
    // Closes a media tab; the timeline tab stays.
    void closePreviewTab(const std::string& tabId);
    // Makes a held timeline active, opening its tab; an unknown id changes nothing.
    void switchToTimeline(const std::string& timelineId);

    // ---- Selection operations ----
    void selectAllClips();
    void clearSelection();
    bool hasSelection() const;
    // The clip and every clip starting at or after it (on its track, or on all tracks), with their
    // linked clips.
    void selectClipsForward(const std::string& clipId, bool allTracks);
    // The selected clip that starts first (lowest track index on a tie).
    std::optional<std::string> primarySelectedClipId() const;

    // ---- Linked clips (EditorSessionLinkedClips) ----
    using TrimSide = klavora::editor::TrimSide;
    // Rebuilt on the first read after a timeline change; not observed.
    mutable std::optional<std::pair<int64_t, AttachedAudioIndex>> attachedAudioIndexCache;
    const AttachedAudioIndex& attachedAudioIndex() const;
    std::optional<Clip> attachedAudioPartner(const Clip& videoClip) const;
    // The clip and its folded audio clip, when it has one.
    std::set<std::string> clipIdsWithAttachedAudio(const std::string& clipId) const;
    // The audio clip that would fold into the clip, whatever its audioAttached says.
    std::optional<Clip> alignedAudioPartnerOf(const Clip& clip) const;
    // Partners of the clips that are not among them.
    std::set<std::string> linkedPartnersOutside(const std::set<std::string>& clipIds) const;
    bool canLinkSelection() const;
    bool selectionHasLinkedClip() const;
    bool isClipLinked(const std::string& clipId) const;
    // Clears the link groups of the clips and their partners ("Unlink"), then the selection.
    void unlinkSelection(const std::set<std::string>& clipIds);
    // "Attach Audio" writes true; "Detach Audio" removes the flag.
    void setAudioAttached(const std::string& clipId, bool attached);
    // Moves one edge by `delta` timeline frames, partners along when asked, as one trim step.
    void trimWithLinkedClips(const std::string& clipId, TrimSide side, int64_t delta, bool includeLinked);

    // ---- Keyframes and fades (each edit commits one step named by the caller) ----
    std::vector<int64_t> keyframeFrames(const std::string& clipId, KeyframedProperty property) const;
    std::optional<int64_t> previousKeyframeFrame(const std::string& clipId, KeyframedProperty property,
                                                 int64_t frame) const;
    std::optional<int64_t> nextKeyframeFrame(const std::string& clipId, KeyframedProperty property,
                                             int64_t frame) const;
    std::optional<Interpolation> keyframeInterpolation(const std::string& clipId, KeyframedProperty property,
                                                       int64_t frame) const;
    void addKeyframe(const std::string& clipId, KeyframedProperty property, std::optional<int64_t> frame);
    void deleteKeyframe(const std::string& clipId, const std::string& actionName, KeyframedProperty property,
                        int64_t frame);
    void setKeyframedOpacity(const std::string& clipId, const std::string& actionName, double value);
    void setKeyframedRotation(const std::string& clipId, const std::string& actionName, double value);
    void setKeyframedScale(const std::string& clipId, const std::string& actionName, double width);
    void setKeyframedVolume(const std::string& clipId, const std::string& actionName, double decibels);
    void setKeyframedCrop(const std::string& clipId, const std::string& actionName, double left, double top,
                          double right, double bottom);
    void setKeyframedTransform(const std::string& clipId, const std::string& actionName, double centerX,
                               double centerY, double width, double height, double rotation);
    void setFade(const std::string& clipId, const std::string& actionName, FadeSide side, int64_t frames);
    void reshapeFade(const std::string& clipId, const std::string& actionName, FadeSide side,
                     Interpolation interpolation);
    // Commits a live drag of the clip as one step from its pre-drag state.
    void commitClipDrag(const std::string& clipId, const std::string& actionName);
    // Commits `mutation` on the clip by the shared rule: the pre-drag clip is the undo target.
    void commitClipMutation(const std::string& clipId, const std::string& actionName,
                            const std::function<void(Clip&)>& mutation);
    // Clip mutations the keyframe strip and other parts commit with commitClipMutation.
    void setKeyframeInterpolation(Clip& clip, KeyframedProperty property, int64_t frame,
                                  Interpolation interpolation) const;
    void setKeyframedPosition(Clip& clip, std::optional<double> x, std::optional<double> y) const;
    void moveVolumeKeyframe(Clip& clip, int64_t from, int64_t to, double decibels) const;
    // Records a usage event ("keyframe_added", ...); nothing without a recorder.
    std::function<void(const std::string& event, const std::map<std::string, std::string>& properties)> usageRecorder;
    void trackUsage(const std::string& event, const std::map<std::string, std::string>& properties) const {
        if (usageRecorder) usageRecorder(event, properties);
    }

    // ---- Markers and loop range ----
    std::string editMarker(std::optional<int64_t> frame, const std::string& name, const std::string& actionName);
    void updateMarker(const std::string& markerId, int64_t frame, const std::string& name,
                      const std::optional<std::string>& timelineId, const std::string& actionName);
    void removeMarker(const std::string& markerId, const std::optional<std::string>& timelineId,
                      const std::string& actionName);
    void applyMarkers(std::vector<SequenceCue> markers, const std::string& timelineId, const std::string& actionName);
    void addMarkerAtPlayhead();
    std::vector<SequenceCue> sortedMarkers() const;
    std::vector<SequenceCue> reachableMarkers() const;
    std::optional<SequenceCue> reachableMarker(const std::string& markerId, const std::string& timelineId) const;
    void jumpToPreviousMarker();
    void jumpToNextMarker();
    std::optional<FrameRange> loopRange() const;
    static void sortMarkers(std::vector<SequenceCue>& markers);

    // ---- Media operations (one at a time per session) ----
    static constexpr const char* kMediaOperationBusy = "Wait for the current media operation, or cancel it first.";
    using ProgressReporter = std::function<void(double fraction)>;
    template <class R>
    using Completion = std::function<void(std::optional<R> result, std::exception_ptr error)>;

    ClipDerivationActivity clipDerivation;

    // Starts `background` on the session's media thread and returns at once; throws
    // ClipDerivationError when another operation runs or the preview was closed. After it ends,
    // `conclude` (may be empty) runs on the main thread and may refuse the result by throwing; then
    // the activity finishes and `completion` gets the result or the error on the main thread.
    template <class R>
    void runMediaOperation(const std::string& label, ClipDerivationActivity::Kind kind,
                           std::function<R(const ProgressReporter&, const std::atomic<bool>& cancelled)> background,
                           std::function<R(R)> conclude, Completion<R> completion);
    // Hands work to the main thread (the event loop, or the test scheduler). Any thread may call it.
    void postToMainThread(std::function<void()> work);

    // ---- Loudness ----
    static constexpr double kVolumeLimit = 5.623413251903491;  // +15 dB
    // Reads sound for measurements (none: measuring refuses).
    platform::loudness::AudioReaderFactory audioReaderFactory;
    // Meters what was read (none: measuring refuses).
    platform::loudness::LoudnessMeterFactory loudnessMeterFactory;
    struct LoudnessSources {
        std::map<std::string, SourceFileStamp> stamps;
        std::set<std::string> missing;
    };
    // The media files of the library entries, by id, kept inside the project where relative.
    std::map<std::string, std::filesystem::path> resolveManifestEntryURLs() const;
    std::vector<Clip> loudnessClips(const std::optional<std::set<std::string>>& clipIds) const;
    LoudnessSources loudnessSources(const std::vector<Clip>& clips) const;
    void verifyLoudnessInputsUnchanged(const std::optional<std::filesystem::path>& capturedURL,
                                       const std::string& capturedActiveTimelineId,
                                       const std::vector<Timeline>& capturedTimelines,
                                       const std::map<std::string, SourceFileStamp>& stamps) const;
    void measureLoudness(const std::optional<std::set<std::string>>& clipIds, Completion<LoudnessReport> completion);
    void normalizeLoudness(const std::optional<std::set<std::string>>& clipIds, const std::string& actionName,
                           double targetLUFS, double peakCeiling, Completion<LoudnessNormalizationResult> completion);
    static LoudnessDecision decideLoudnessGain(const LoudnessReport& report, double targetLUFS, double peakCeiling);

    // ---- Audio tools ----
    // How audio tools decode sources; set by the program (none: the tools refuse to start).
    std::shared_ptr<const MediaReadBackend> mediaReads;
    // Finds the beats of one music clip's source range and adds a marker per beat on a free frame
    // of the active timeline as one undo step; the completion gets the number of markers added.
    void detectMusicBeats(const std::string& clipId, const std::string& actionName, double sensitivity,
                          Completion<int> completion);
    // Lowers the music clips while the speech clips are heard (ramps of 0.1 s down and 0.35 s up) as
    // one undo step; the completion gets the number of music clips changed.
    void duckMusic(const std::set<std::string>& musicIds, const std::set<std::string>& speechIds, bool replaceAutomation,
                   const std::string& actionName, double reductionDB, Completion<int> completion);
    // Writes the cleaned voice files; set by the program (none: voice cleaning refuses to start).
    std::shared_ptr<platform::media::MovieWriterFactory> voiceCleanupWriters;
    // Renders each distinct source of the audio clips once with its noise suppressed into a new
    // library item ("<name> Clean Voice"), checks that it covers every clip, then points the clips
    // at it as one undo step (the earlier media stay in the library); the completion gets the
    // processed clip ids in timeline order.
    void cleanVoice(const std::set<std::string>& clipIds, const std::string& actionName,
                    Completion<std::vector<std::string>> completion);

    // ---- Clip source size and canvas fit ----
    struct PixelSize {
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const PixelSize&) const = default;
    };
    std::optional<PixelSize> assetSourceSize(const Clip& clip) const;
    std::optional<double> clipAspectRelativeToCanvas(const Clip& clip) const override;
    // A picture fitted into a canvas without distortion; nearly matching shapes fill it.
    static Transform fittedTransform(int64_t sourceWidth, int64_t sourceHeight, int64_t canvasWidth, int64_t canvasHeight);
    static Transform fittedTransform(const LibraryAsset& asset, int64_t canvasWidth, int64_t canvasHeight);

    // ---- Diagnostics ----
    // Coarse project-size figures for usage events ("timelines", "tracks", "clips", "media").
    std::map<std::string, int64_t> usageMetricProperties() const;
    nlohmann::json diagnostics() const;
    // One note per kind of content a timeline interchange file (XMEML or FCPXML) leaves out.
    std::vector<std::string> interchangeExportNotes(const Timeline& timeline, bool xmeml) const;
    // The name of the library asset whose file this is (same path, or the same file by identity).
    std::optional<std::string> fileIdentity(const std::filesystem::path& url) const;
    // 0, else the largest 1, 2 or 5 times a power of ten not above the count.
    static int64_t countBucket(int64_t count);

    // ---- Shots, shot notes and takes ----
    struct ShotNotesBaseline {
        std::string id;
        std::string name;
        std::string intent;
    };
    // The catalogue as the session holds it (none when the project has none or it is unreadable).
    std::optional<ShotCatalog> currentShotCatalog() const;
    std::optional<Clip> shotClip(const ShotCatalog::Shot& shot) const;
    std::optional<MediaKind> shotMediaKind(const ShotCatalog::Shot& shot,
                                           const std::optional<ShotCatalog>& catalog = std::nullopt) const;
    std::string createShot(const std::string& name, const std::string& notes, const std::string& clipId);
    void updateShotNotes(const std::string& shotId, const std::string& name, const std::string& notes,
                         const std::optional<ShotNotesBaseline>& baseline);
    void deleteShot(const std::string& shotId);
    void addTake(const std::string& shotId, const std::string& assetId);
    void removeTake(const std::string& shotId, const std::string& assetId);
    ShotCatalog::Source shotTakeSource(const std::string& assetId) const;
    // The one path of catalogue changes: validated, one undo step, format raised to 5.
    void commitShotCatalog(const std::optional<ShotCatalog>& catalog, const std::string& actionName);
    std::optional<ShotCatalog> shotCatalogToSave() const;

    // ---- Generation log ----
    // Rebuilds an empty log from the generation inputs of the library's assets.
    void backfillGenerationLog() override;

    // ---- Smooth slow motion ----
    // Renders the smoothed copies (none: smoothing refuses).
    std::shared_ptr<platform::interpolation::FrameInterpolator> frameInterpolator;
    std::optional<AssetSmoothing> smoothingRecord(const Clip& clip) const;
    std::optional<SmoothingStatus> smoothingStatus(const Clip& clip) const;
    SmoothSlowMotionSummary smoothSlowMotionSummary(const std::vector<Clip>& clips) const;
    std::map<std::string, int64_t> smoothedSourceOffsets() const;
    // Plans on this thread (refusals are thrown here), renders on the media thread, commits as one
    // undo step after checking that nothing changed meanwhile.
    void smoothSlowMotion(const std::set<std::string>& clipIds, const std::optional<std::string>& actionName,
                          Completion<std::vector<SmoothedClip>> completion);
    std::vector<std::string> removeSmoothing(const std::set<std::string>& clipIds,
                                             const std::optional<std::string>& actionName);
    void applySmoothingReplacements(const std::map<std::string, Clip>& replacements);

    // ---- Subject analysis ----
    // Follows boxed objects (none: tracking a box refuses).
    std::shared_ptr<platform::tracking::ObjectTracker> objectTracker;
    // Finds faces, people and salient regions (none: finding subjects refuses).
    std::shared_ptr<platform::tracking::SubjectFinder> subjectFinder;
    // Source seconds of the middle of the source frame the clip shows at a timeline frame.
    static double subjectSampleSeconds(int64_t frame, const Clip& clip, int64_t fps);
    // Every stride-th frame of [from, to), plus to - 1 when the stride misses it.
    static std::vector<SubjectMoment> subjectMoments(const Clip& clip, int64_t from, int64_t to, int64_t stride,
                                                     int64_t fps);
    // Validates on this thread (refusals are thrown here) and runs the analysis as a media operation.
    void analyzeSubject(const SubjectAnalysisRequest& request, Completion<SubjectAnalysisOutcome> completion);

    // ---- Reframe to subject ----
    // The one picture clip of the selection (with only its linked audio besides), or none.
    std::optional<Clip> reframeTarget() const;
    bool canReframeToSubject() const;
    struct ReframeFractions {
        double widthFraction = 0;
        double heightFraction = 0;
    };
    // The share of the clip's picture that stays visible when it fills the canvas; none without a
    // picture size.
    std::optional<ReframeFractions> reframeFractions(const Clip& clip) const;
    struct SubjectReframePlan {
        double widthFraction = 0;
        double heightFraction = 0;
        std::optional<std::vector<SubjectFramingCenter>> centers;  // none: nothing to reframe
    };
    SubjectReframePlan subjectReframePlan(const SubjectAnalysisOutcome& outcome) const;
    // Finds the clip's subject and reframes to it as one undo step; reports through the media
    // panel's toast. `done` runs on the main thread when it ended, whatever the ending.
    void reframeToSubject(const Clip& clip, std::function<void()> done = {});
    // Crops the clip to the canvas shape around the centres (animated when there are several) as
    // one undo step; throws ClipDerivationError when the clip changed.
    void applySubjectReframe(const std::vector<SubjectFramingCenter>& centers, const Clip& expected,
                             const std::string& actionName, double widthFraction, double heightFraction);

    // ---- Media library: items, manifest facts, media health and finalisation ----
    static constexpr double kManifestFactsDebounceSeconds = 0.020;
    static constexpr std::size_t kManifestFactsBatchLimit = 64;
    static constexpr const char* kUnreadableMediaMessage = "The media file could not be read.";
    static constexpr const char* kAssetDragPrefix = "klavora-asset://";
    static constexpr const char* kTimelineDragPrefix = "klavora-timeline://";
    static constexpr const char* kFolderDragPrefix = "klavora-folder://";
    // Appends the asset unless one with its id is there (or `skipAppend`), then writes its entry.
    void addImportedAsset(const std::shared_ptr<LibraryAsset>& asset, bool skipAppend = false);
    // Renames the asset and its entry as one undo step ("Rename Asset"); an unknown id does nothing.
    void renameLibraryAsset(const std::string& assetId, const std::string& name);
    // Changes the stored entry of the asset as one manifest write; false when it has none.
    bool editManifestEntry(const std::string& assetId, const std::function<void(nlohmann::json&)>& edit);
    std::string clipDisplayName(const Clip& clip) const;
    enum class PanelDirection { down, left, right, up };
    void moveMediaPanelSelection(PanelDirection direction);
    std::set<std::string> mediaPanelSelectionItemIds() const;
    void selectMediaPanelItem(const std::string& itemId);
    // "folder-<id>" and "timeline-<id>" name folders and timelines; anything else an asset.
    static std::pair<std::string, LibraryItemKind> parseMediaPanelItemId(const std::string& itemId);
    void showMediaPanelToast(const std::string& message, LibraryToast::Kind kind = LibraryToast::Kind::warning);
    void dismissMediaPanelToast();
    // Writes one entry per asset (replaced in place, else appended) as one manifest change.
    void upsertManifestEntries(const AssetList& assets);
    // Queues the asset's entry; written after the debounce, or at once from 64 pending assets on.
    void queueManifestFacts(const std::shared_ptr<LibraryAsset>& asset);
    void flushManifestFacts() override;
    void queueLibraryFacts(const std::vector<std::string>& assetIds) override;
    void writePendingLibraryFacts() override;
    std::map<std::string, std::shared_ptr<LibraryAsset>> pendingManifestMetadataUpdates;
    std::shared_ptr<PendingTask> manifestFactsFlushTask;
    std::shared_ptr<PendingTask> missingMediaRefreshTask;
    void clearMediaProblemRefs(const std::string& assetId);
    const std::set<std::string>& missingMediaRefSet() const;
    bool clipMediaIsGenerating(const Clip& clip) const;
    bool clipMediaIsUnavailable(const Clip& clip) const;
    // Reads the facts of a library item's file; mediaFileFacts() when none is set.
    MediaFactsProbe mediaFactsProbe;
    // The facts of a file as mediaReads opens it; none without mediaReads.
    MediaFactsProbe mediaFileFacts() const;
    // Reads the asset's facts off the main thread into it; `done` gets whether the file is usable.
    void loadMediaFacts(const std::shared_ptr<LibraryAsset>& asset, std::function<void(bool)> done);
    // Probes the asset and records it as readable or unreadable; false as well when the asset left
    // the library meanwhile (then nothing changes).
    SessionTaskRef<bool> finalizeImportedAsset(const std::shared_ptr<LibraryAsset>& asset, bool debounceManifest);
    void applyFinalizeResult(const std::shared_ptr<LibraryAsset>& asset, bool readable, bool debounceManifest);
    void markAssetUnreadable(const std::shared_ptr<LibraryAsset>& asset, bool debounceManifest);
    // Raises the render revision and rebuilds playback when the active timeline (or one nested in
    // it) shows the asset.
    void refreshPlaybackForAsset(const LibraryAsset& asset);
    // Library drag payloads: one "klavora-asset://", "klavora-timeline://" or "klavora-folder://"
    // line per item; asset lines may carry "#<start>-<end>" seconds of source.
    AssetList draggedAssets(const std::string& payload) const;
    std::vector<std::string> draggedTimelines(const std::string& payload) const;
    // The folder ids the payload names, whether or not such folders exist.
    static std::vector<std::string> draggedFolderIds(const std::string& payload);
    static SourceRanges draggedAssetRanges(const std::string& payload);
    // The document restored the library from the package: the items follow its entries.
    void libraryEntriesRestored() override;
    void missingMediaRestored(std::set<std::string> refs) override;
    // Files of items still being taken in travel with the package when it moves; each move waits
    // for the one before it.
    void rebasePendingImports(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void schedulePendingImportRebase(const std::filesystem::path& from, const std::filesystem::path& to);
    static bool carryPendingImport(const std::filesystem::path& from, const std::filesystem::path& to);
    SessionTaskRef<bool> pendingImportRebaseTask;

    // ---- Trial edits, zoom and edit points ----
    // A separate session with the project's timelines, library (as new item objects) and media
    // state; no location, undo, playback, selection or view state of this one.
    std::unique_ptr<EditorSession> makeScratchCopy() const;
    static std::shared_ptr<LibraryAsset> copyLibraryAsset(const LibraryAsset& asset);
    // Replaces the timelines as one undo step named `actionName` (nothing for an equal set); the
    // active timeline id stays.
    void applyTimelines(const std::vector<Timeline>& next, const std::string& actionName);
    void restoreTimelinesForUndo(const std::vector<Timeline>& restore, const std::vector<Timeline>& other,
                                 const std::string& actionName);
    // Points per frame at which the active timeline fits the visible width (0.00005 ... 80; 0.1 when unknown).
    double fitZoomScale() const;
    void zoomOut();
    void zoomIn();
    void zoomToFit();
    // 0, the end, and every clip's start and end, ascending and distinct.
    static std::vector<int64_t> timelineEditPoints(const Timeline& timeline);
    void goToNextEditPoint();
    void goToPreviousEditPoint();

    // ---- Recording timelines ----
    struct RecordingTimelineState {
        std::vector<Timeline> timelines;
        std::string activeTimelineId;
        std::vector<std::string> openTimelineIds;
    };
    // Replaces the timelines, makes the recording's timeline active and open, as one undo step;
    // nothing when that changes nothing. Undo and redo post the composition change.
    void commitRecordingTimelines(const std::vector<Timeline>& next, const std::string& timelineId,
                                  const std::string& actionName);
    void applyRecordingTimelines(const RecordingTimelineState& target, RecordingTimelineState back,
                                 const std::string& actionName, bool notify);
    // Told the timeline id whenever a recording's composition changed (the recording inspector).
    std::vector<std::function<void(const std::string& timelineId)>> recordingCompositionObservers;
    void postRecordingCompositionDidChange(const std::string& timelineId);

    // ---- Look-up tables packaged with the project ----
    // Points every grade at a local copy of the "luts/..." file it names inside the package and
    // remembers the package path for saving; run once when the project opens.
    void localizePackagedLUTs();
    void repointPackagedLUTs() override;
    // Where the LUT library lives: the application support folder unless overridden (tests); none
    // without one, and the grades then read the files inside the package.
    std::optional<std::filesystem::path> lutLibraryRootOverride;
    std::optional<std::filesystem::path> lutLibraryRoot() const;

    // ---- Text boxes ----
    // Measures titles for their boxes; Pango when none is set.
    TextMeasurer textMeasurer;
    // Fits a text clip's box to its text on a canvas of that size.
    void applyTextStyle(Clip& clip, double canvasWidth, double canvasHeight) const override;
    // Refits a text clip of the active timeline while its text or style is being edited: no undo
    // step; the clip as it was before the first live change waits in dragBefore for the commit.
    void refitTextClipLive(const std::string& clipId);
    // The box a title's text takes on the active timeline's canvas, as shares of it (pixels for a
    // canvas side below 1), each at most 100; a blank text measures a space.
    std::pair<double, double> titleBoxSize(const std::string& content, const TextStyle& style,
                                           const std::optional<std::string>& captionGroupId = std::nullopt) const;
    // The same on a canvas of the given size.
    std::pair<double, double> titleBoxSizeOn(const std::string& content, const TextStyle& style, double canvasWidth,
                                             double canvasHeight,
                                             const std::optional<std::string>& captionGroupId = std::nullopt) const;

    // ---- Titles from presets ----
    // Adds the preset's text as a four-second title at the start frame (the playhead when none) in
    // the lane chosen (a new top video track when none), placed where the preset puts it; one undo
    // step "Add <name>", the clip selected and the inspector opened at its text. None when the
    // timeline has no room (a toast and a beep).
    std::optional<std::string> addTextClipFromPreset(const TitlePreset& preset, std::optional<int64_t> startFrame,
                                                     std::optional<LaneDropTarget> lane);
    // One text clip "Add Title"; the origin is the box's top-left corner as canvas shares (centred
    // when none).
    std::optional<std::string> insertTextClip(const std::string& text, const TextStyle& style,
                                              std::optional<TextMotion> motion,
                                              std::optional<std::pair<double, double>> origin,
                                              std::optional<int64_t> startFrame, std::optional<LaneDropTarget> lane);

    // ---- Batch title placement ----
    struct TitleClipRequest {
        std::int64_t trackIndex = 0;  // a track of the active timeline
        std::int64_t startFrame = 0;
        std::int64_t durationFrames = 1;
        std::string content;
        TextStyle style;
        std::optional<Transform> transform;  // none: centred, sized to the text
        std::optional<std::string> captionGroupId;
        std::optional<std::vector<WordCue>> words;
        std::optional<TextMotion> animation;
        double opacity = 1;
    };
    // Text clips for the requests on the active timeline, each track's titles in start order; with
    // `overwrite` each first clears its frames on its track. Requests naming no track of the active
    // timeline place nothing. No undo step of its own: callers group it. Returns the new clips' ids
    // in request order.
    std::vector<std::string> addTitleClips(const std::vector<TitleClipRequest>& requests, bool overwrite,
                                           bool refreshPlayback);
    // The positions of the requests by the track they name, each list ascending.
    static std::map<std::int64_t, std::vector<std::size_t>> groupTitleRequestsByTrack(
        const std::vector<TitleClipRequest>& requests);

    // ---- Media relink ----
    // Points the item at another file after reading it as the item's kind; refusals and unreadable
    // files show a notice. No undo step. The latest attempt for an item wins.
    void relinkLibraryAsset(const std::string& assetId, const std::filesystem::path& url);
    // Looks for every unavailable item by file name (letter case ignored) in the folder and what it
    // holds; the number relinked.
    SessionTaskRef<int64_t> relinkMissingMedia(const std::filesystem::path& folder);
    void applyRelink(const std::string& assetId, const std::filesystem::path& url);
    // Regular files under the folder by lowercased name, the first met winning; links are not followed.
    static std::map<std::string, std::filesystem::path> fileIndexByName(const std::filesystem::path& folder);
    // Why the file cannot stand in for the item (too short for its clips, another frame rate); none when it can.
    std::optional<std::string> relinkMismatch(const LibraryAsset& asset, const std::filesystem::path& url,
                                              const MediaFacts& facts) const;
    // The seconds of source the item's clips reach into, none when no clip plays its file.
    std::optional<double> clipSourceSecondsNeeded(const std::string& assetId) const;
    std::map<std::string, int64_t> relinkGeneration;
    std::shared_ptr<LibraryAsset> libraryAsset(const std::string& assetId) const;

    // ---- Clip edits: blade, replace with gap, trim to playhead, delete media, clones ----
    static constexpr const char* kNoRoomToPlaceMessage = "Not enough room left on the timeline to place that here.";
    static constexpr const char* kDeleteMediaAction = "Delete Media";
    static constexpr const char* kClonesOverlapMessage =
        "Those clips would land on top of each other on one track. Place them at different frames or on different tracks.";
    struct BladePoint {
        int64_t trackIndex = 0;
        int64_t frame = 0;
    };
    // Cuts the selected clips under the playhead (else every clip under it), linked partners along.
    void bladeAtPlayhead();
    // Cuts one clip (and its linked partners) at a frame strictly inside it; the new right pieces.
    std::vector<std::string> bladeClip(const std::string& clipId, int64_t frame) override;
    // The body of a blade commit: cuts at each point; the ids of the right pieces in cutting order.
    std::vector<std::string> splitClips(const std::vector<BladePoint>& points);
    // Removes the clips leaving gaps, as one undo step "Replace <n Clips> with Gap".
    void mutateClips(const std::set<std::string>& clipIds, bool prunesEmptyTracks) override;
    void removeClipsWithGap(const std::set<std::string>& clipIds, bool prunesEmptyTracks);
    void trimStartToPlayhead();
    void trimEndToPlayhead();
    struct TrimEdit {
        std::string clipId;
        int64_t trimStartFrame = 0;
        int64_t trimEndFrame = 0;
    };
    // New trims as a ripple trim of the clip's track: the edge moves and the rest of the track
    // follows; one undo step "Trim <n Clips>".
    void rippleTrimEntry(const std::vector<TrimEdit>& edits);
    // Removes library items with every clip that plays them, as one undo step "Delete Media".
    void deleteMediaAssets(const std::set<std::string>& assetIds);
    struct CloneTarget {
        Clip source;
        std::string trackId;
        int64_t dstStart = 0;
    };
    // New clips copied from the sources onto the tracks, their ranges cleared first, with fresh link
    // and caption groups; one undo step. The new ids in target order (none when there is no room).
    std::vector<std::string> placeClones(const std::vector<CloneTarget>& targets, const std::string& actionName,
                                         const std::optional<std::vector<Track>>& replacementTracks);
    struct DuplicateRequest {
        std::string clipId;
        int64_t trackIndex = 0;
        int64_t startFrame = 0;
    };
    void duplicateClips(const std::vector<DuplicateRequest>& requests);

    // ---- Copy and paste ----
    static constexpr const char* kClipSelectionPasteboardType = "com.klavora.zem.editor.clip-selection";
    static constexpr const char* kMediaSelectionPasteboardType = "com.klavora.zem.editor.media-selection";
    Observed<std::vector<CopiedClip>> clipClipboard{observation, "clipClipboard", {}, Announce::always};
    bool copySelectedClips(platform::pasteboard::Pasteboard& pasteboard);
    bool canPasteCopiedClips(const platform::pasteboard::Pasteboard& pasteboard) const;
    void pasteClipsAtPlayhead(platform::pasteboard::Pasteboard& pasteboard);
    void pasteCopiedClips(int64_t trackIndex, int64_t frame, platform::pasteboard::Pasteboard& pasteboard);
    bool copySelectedMediaAssets(platform::pasteboard::Pasteboard& pasteboard);
    // This session's items named by the pasteboard's payload, in library order; empty for another
    // session's payload or a malformed one.
    AssetList clipboardMediaAssets(const platform::pasteboard::Pasteboard& pasteboard) const;
    bool canPasteMedia(const platform::pasteboard::Pasteboard& pasteboard) const;
    // Places library items at a frame as one undo step "Paste Media", after the canvas decision.
    void pasteMediaAssets(const AssetList& assets, int64_t frame);
    void placePastedMedia(const AssetList& assets, int64_t frame);
    // The track a media paste aims at, and whether it is to be created there.
    std::pair<int64_t, bool> mediaPasteAnchorTrack(const AssetList& assets) const;

    // ---- Cross dissolves ----
    // The clips Add Cross Dissolve would give a dissolve: selected picture clips of the video tracks
    // and a picture clip that follows one without a gap; with none, the clip starting at the playhead.
    std::vector<std::string> crossDissolveTargetClipIds() const;
    // Selects the targets (with their linked clips) unless one is selected, then gives them a cross
    // dissolve as one undo step "Add Cross Dissolve"; false when nothing changed.
    bool addCrossDissolve();

    // ---- Library items dropped on clips and lanes (EditorSessionLibraryDrops) ----
    // Adds (or turns back on) an effect of the catalogue's rule on the clips, parameters set from
    // `values`, as one undo step named `actionName`; false when nothing changed or the rule is unknown.
    bool applyLibraryEffect(const std::string& effectId, const std::map<std::string, double>& values,
                            const std::vector<std::string>& clipIds, const std::string& actionName);
    // Sets (none: removes) the clips' incoming transition as one undo step named `actionName`.
    bool applyLibraryTransition(std::optional<TransitionKind> kind, const std::vector<std::string>& clipIds,
                                const std::string& actionName);
    // A solid colour clip over whatever lay there on the lane (a new video track when `newLane`); no
    // undo step of its own: callers wrap it in a clip mutation. The new clip's id, none without a track.
    std::optional<std::string> placeSolidColorClip(int64_t laneIndex, bool newLane, int64_t startFrame,
                                                   int64_t durationFrames, int64_t width, int64_t height,
                                                   const std::string& hex, const std::string& name);
    // A refused ripple edit: a warning notice (not repeated while it shows), the beep and a log line.
    void reportRippleRefusal(const std::string& message);

    // ---- Nests ----
    // Nests the selected clips into a new timeline ("Nest Clips").
    void nestSelection();
    void replaceSelectionWithNest(const std::set<std::string>& selection, int64_t start, int64_t duration,
                                  const std::vector<NestSelectionSnapshot::Lane>& lanes, const Timeline& nested);
    std::set<std::string> placeNestClips(const Timeline& nested, int64_t start, int64_t duration,
                                         std::optional<int64_t> videoTrack, std::optional<int64_t> audioTrack);
    // Why that timeline cannot be nested into the active one (empty, or a loop); none when it can.
    std::optional<std::string> nestRefusal(const std::string& timelineId) const;
    bool nestWouldCreateCycle(const std::string& nestedId, const std::string& hostId) const;
    bool activeTimelineShows(const std::string& timelineId) const;
    // Replaces a nest clip (with its linked sound) by copies of what it shows ("Break Apart Nest").
    void breakApartNest(const std::string& clipId);
    void breakApartNestParts(const std::optional<Clip>& picture, const Timeline& nested,
                             std::map<std::string, std::string>& groups, const std::optional<Clip>& sound);
    void breakApartLanes(const std::vector<std::vector<Clip>>& lanes, const Clip& part, MediaKind kind,
                         std::map<std::string, std::string>& groups, double volume);
    static Clip nestClipCopy(const Clip& clip, std::map<std::string, std::string>& groups, double volume, double pan);
    bool nestClipHasCustomSettings(const Clip& clip, const Timeline& nested) const;

    // ---- Media swap ----
    void beginMediaSwap(const std::string& clipId);
    std::optional<Clip> pendingSwapClip() const;
    std::optional<std::string> pendingSwapClipMediaName() const;
    void cancelMediaSwap();
    void completeMediaSwap(const LibraryAsset& asset);
    // "video", "audio", "image", "text"; nests and retired animations count as video.
    static std::string mediaKindLabel(MediaKind kind);

    // ---- Project settings ----
    // Frame rate (1-120) for every timeline and canvas (1-16,384) for the active one, as one undo
    // step; false (nothing changed) when refused.
    bool applyProjectSettings(int64_t fps, int64_t width, int64_t height, const std::string& actionName);
    // Scales the playheads, saved view states and selected range; false (nothing changed) when a
    // value would not be representable.
    bool retimeSessionState(double ratio);
    void restoreProjectSettings(int64_t rate, const std::vector<Timeline>& recorded, const std::string& actionName);
    struct ClipSettings {
        int64_t fps = 0;
        int64_t width = 0;
        int64_t height = 0;
        bool operator==(const ClipSettings&) const = default;
    };
    static std::optional<int64_t> clipFrameRate(const LibraryAsset& asset);
    // The settings to offer for video being added; adopts them silently for a project whose
    // settings were never configured (then none).
    std::optional<ClipSettings> clipSettingsMismatch(const AssetList& assets, bool frameRateFollowsClip);
    // A continuation that runs only while the session lives and that timeline is still active.
    std::function<void()> guardedSettingsContinuation(const std::string& timelineId, std::function<void()> action);

    // ---- Media import ----
    static constexpr const char* kImportMediaAction = "Import Media";
    struct LibraryImportSummary {
        int64_t assetCount = 0;
        int64_t folderCount = 0;
        bool projectChanged = false;  // the revision moved while the files were scanned: nothing applied
        std::vector<std::pair<std::string, SessionTaskRef<bool>>> finalizedImports;  // asset id, readable
    };
    // Imports files and folders (folders recreated as library folders) into `folderId`, after every
    // import queued before it; one undo step "Import Media". With `expectedRevision` (agents) nothing
    // is applied when the project revision moved meanwhile.
    SessionTaskRef<LibraryImportSummary> importIntoLibrary(const std::vector<std::filesystem::path>& urls,
                                                           const std::optional<std::string>& folderId,
                                                           std::optional<int64_t> expectedRevision);
    // Imports into the folder the media panel shows; the items that proved readable, in order.
    SessionTaskRef<AssetList> importIntoCurrentFolder(const std::vector<std::filesystem::path>& urls);
    // One existing file into a folder, without an undo step; none (with a notice) for a file that
    // is not media.
    std::shared_ptr<LibraryAsset> importFile(const std::filesystem::path& url, const std::optional<std::string>& folderId);
    LibraryImportSummary applyIntakePlan(const MediaIntakePlan& plan, const LibraryUndoSnapshot& snapshot);
    static std::string unsupportedMediaNotice(const std::string& name, bool captionsAware);
    SessionTaskRef<LibraryImportSummary> mediaImportTail;
    int64_t mediaImportSequence = 0;

    // ---- Media derived from clips: reverse, freeze frame, the current frame ----
    static constexpr const char* kDerivedMediaUnavailable = "Deriving media is not available in this editor session.";
    // Draws and writes derived media; installed by the application.
    std::shared_ptr<DerivedMediaServices> derivedMedia;
    // The sessions of the other open projects (their library files are off limits as destinations).
    std::function<std::vector<const EditorSession*>()> openProjectSessions;
    DerivedMediaServices& derivedMediaServices() const;
    // Adds the undo step restoring `snapshot` and brings the new items' entries, caches and playback
    // up to date.
    void commitDerivedEdit(const LibraryUndoSnapshot& snapshot, const AssetList& assets, const std::string& actionName);
    bool canReverseSelection() const;
    // Reverses the clips (and the sound cut like their pictures) into new library media; refusals
    // are thrown at once, the run's outcome goes to `completion`. One undo step.
    void reverseClips(const std::set<std::string>& clipIds, bool includeLinkedAudio,
                      const std::optional<std::string>& actionName, Completion<std::vector<std::string>> completion);
    // The Reverse command: the selection with its linked sound; failures as a media-panel notice.
    void reverseSelection();
    std::optional<Clip> singleSelectedVideoClip() const;
    bool canFreezeFrame() const;
    // Shows the frame of the clip at `frame` as a new still for the clip's whole length; its linked
    // sound goes. The new item's id to `completion`.
    void freezeFrame(const std::string& clipId, int64_t frame, const std::string& actionName,
                     Completion<std::string> completion);
    void freezeFrameAtPlayhead();
    FrameCaptureRequest currentFrameCapture() const;
    bool canSaveCurrentFrame() const;
    // Refuses a destination that is not a PNG file, lies in a package, is written by an export, is
    // a library file of an open project, or exists when replacing is not allowed.
    void validateFrameDestination(const std::filesystem::path& url, bool allowReplace) const;
    void saveCurrentFrame(const std::filesystem::path& url, bool allowReplace, Completion<CapturedFrameResult> completion);
    // The viewer's command: the current frame as a new image item in the folder the panel shows.
    void saveFrameToLibrary();
    void saveFrameToLibrary(const FrameCaptureRequest& request, const std::optional<std::filesystem::path>& project,
                            const std::optional<std::string>& folderId, Completion<std::string> completion);
    // Writes an output through a staging file beside the destination and moves it into place after
    // `preCommit`; a failure or cancellation leaves the destination as it was.
    template <class R, class Work>
    static R deliverStagedOutput(const std::filesystem::path& destination, bool allowReplace,
                                 const std::function<void()>& preCommit, const DeliveryRunCallbacks& callbacks, Work work) {
        return runStagedDeliveryReturning<R>(destination, allowReplace, preCommit, callbacks, std::move(work));
    }

    // ---- Colour mattes and pasted images ----
    // A solid colour PNG at an aspect of the canvas as a new image item ("Solid Color · <aspect>"
    // unless named); with `expectedRevision` (agents) refused when the project changed meanwhile.
    void createMatte(const std::string& colorHex, MatteAspect aspect, const std::optional<std::string>& folderId,
                     const std::optional<std::string>& name, std::optional<int64_t> expectedRevision,
                     Completion<std::shared_ptr<LibraryAsset>> completion);
    // Stores pasted image data in the package (the temporary folder without one) and imports it;
    // `done` gets the item, or none when it could not be stored or is not media.
    void intakePastedImage(const std::string& data, const std::string& fileExtension,
                           std::function<void(std::shared_ptr<LibraryAsset>)> done);
    // "16:9" and the other ratios; the pixel size "1920×1080" for the project's own shape.
    static std::string matteAspectLabel(MatteAspect aspect, int64_t width, int64_t height);
    // Moves (else copies) a file into the package's media folder; its new place.
    static std::filesystem::path carryIntoPackage(const std::filesystem::path& file, const std::filesystem::path& package);

    // ---- Derived media ----
    void verifyDerivationUnchanged(const std::optional<std::filesystem::path>& capturedURL, const Timeline& capturedTimeline,
                                   const std::set<std::string>& capturedSelection,
                                   const std::map<std::string, std::filesystem::path>& capturedFiles,
                                   const std::map<std::string, SourceFileStamp>& capturedStamps) const;
    // Moves each asset's file into the project's media folder as "{prefix}-{UUID}.{ext}"; on a
    // failure the files already moved are removed and the error is thrown.
    void adoptDerivedAssets(const AssetList& assets, const std::filesystem::path& project, const std::string& prefix);
    void registerDerivationUndo(const LibraryUndoSnapshot& snapshot, const std::string& actionName);

    // ---- Timeline operations: the active timeline, playback, the timeline set, tracks, placement,
    // in and out marks, the workspace panels, saved text looks and voiceover takes ----
    // Replaces the timeline with the value's id (else the active one) and makes it active and open.
    void setActiveTimeline(Timeline timeline);
    // Changes the active timeline in place as one write of the timelines; the id must stay.
    void editActiveTimeline(const std::function<void(Timeline&)>& edit);
    std::optional<Clip> clip(const std::string& clipId) const;
    void appendClip(Clip clip, std::size_t trackIndex);
    // Removes every clip with the id from every track of the active timeline.
    void removeClipFromActiveTimeline(const std::string& clipId);

    std::shared_ptr<PlaybackEngine> playbackEngine;
    void setPlaybackEngine(std::shared_ptr<PlaybackEngine> engine);
    Observed<std::shared_ptr<PendingTask>> pendingRebuildTask{observation, "pendingRebuildTask"};
    void refreshPlayback(bool rebuildVideoCompositionNow) override;
    void schedulePlaybackRebuild(double delaySeconds) override;
    void makeVideoComposition() override;
    void seekFromSkimmer(int64_t frame, SeekStyle style);
    void setCurrentFrameClamped(int64_t frame, SeekStyle style);
    void stepFrames(int64_t delta, SeekStyle style);
    void beginTimelineSkimmerPreview(int64_t frame);
    void endTimelineSkimmerPreview();
    void setPlaybackState(PlaybackStateChange change);
    void stopPlayback();

    struct SequenceBookParts {
        bool timelines = false;
        bool activeId = false;
        bool openIds = false;
        bool viewStates = false;
    };
    using DocumentSession::adoptSequenceBook;
    // Writes the chosen parts back; each assignment counts as a change even when equal.
    void adoptSequenceBook(const ProjectSequenceBook& book, SequenceBookParts parts);
    void activateTimeline(const std::string& timelineId);
    void restoreViewState();
    void applyActiveTimelineView() override;
    void closeTimelineTab(const std::string& timelineId);
    void closeOtherTimelineTabs(const std::string& timelineId);
    // An undo step that first returns to the timeline active now (with a full activation).
    void registerActivatingTimelineUndo(std::function<void(EditorSession&)> action);
    void repairMissingTimelineFolders();
    void repairFolderReferences() override;
    void renameTimeline(const std::string& timelineId, const std::string& name);
    std::optional<std::string> duplicateTimeline(const std::string& timelineId, bool activate);
    void deleteTimeline(const std::string& timelineId);
    // The undo step of a new timeline: undo deletes it, redo restores it.
    void registerTimelineSetUndo(const std::string& timelineId, const std::string& actionName);
    static constexpr const char* kLastTimelineNotice = "Every timeline cannot be deleted. A project needs at least one.";
    // Drops a timeline's poster frames; the poster store overrides it.
    virtual void forgetTimelinePoster(const std::string& /*timelineId*/) {}

    enum class TrackFlag { muted, hidden, syncLocked };
    struct TrackZoneBounds {
        std::size_t count = 0;
        std::size_t boundary = 0;  // the first audio track, else count
    };
    TrackZoneBounds trackZoneBounds() const;
    // The first audio-zone track free over [start, start + duration), passing over held empty tracks.
    std::optional<std::size_t> freeAudioTrack(int64_t startFrame, int64_t durationFrames) const;
    std::size_t addTrack(MediaKind kind, int64_t proposedIndex);
    std::optional<std::size_t> trackDestinationIndex(const std::string& trackId, int64_t proposedIndex) const;
    void moveTrack(const std::string& trackId, int64_t proposedIndex);
    void registerTrackReorderUndo(const Timeline& before);
    void toggleTrackMuted(int64_t trackIndex);
    void toggleTrackHidden(int64_t trackIndex);
    void toggleTrackSyncLock(int64_t trackIndex);
    void setTrackFlag(const std::string& trackId, TrackFlag flag, bool value, const std::string& actionName);
    void setTrackHeight(int64_t trackIndex, double height);
    void setTrackHeight(const std::string& trackId, double height);
    void setTrackHeights(const std::vector<std::pair<std::string, double>>& heights, const std::string& actionName);
    double trackHeightScale() const;
    void setTrackHeightScale(double scale);
    void removeTracks(const std::vector<std::string>& trackIds);
    void insertTrack(Track track, std::size_t index);
    void pruneEmptyTracks() override;
    void releaseHeldTracksWithClips();
    void finishDeferredTrackPruning();
    // Writes `restore` as the active timeline and registers the opposite swap under the same name.
    void swapActiveTimeline(const Timeline& restore, const Timeline& current, const std::string& actionName);

    struct SourceTrimRequest {
        bool hasSourceRange = false;
        int64_t trimStartFrame = 0;
        int64_t sourceFrames = 0;  // below 1 when unknown
        int64_t durationFrames = 0;
        std::optional<int64_t> trimEndLimit;
    };
    static void applySourceTrim(Clip& clip, const SourceTrimRequest& request);
    // Lays the assets end to end on a track as new clips; the ids made, main clip before its audio.
    std::vector<std::string> placeAssets(const AssetList& assets, int64_t trackIndex, int64_t startFrame,
                                         bool withLinkedAudio, std::optional<int64_t> audioTrackIndex,
                                         const SourceRanges& sourceRanges);
    void insertAssetClips(const std::vector<PlacementAsset>& assets, std::size_t trackIndex, int64_t startFrame,
                          bool linkAudio, std::optional<std::size_t> linkedAudioTrackIndex,
                          const SourceRanges& sourceRanges) override;

    void markRangeIn(int64_t frame, bool useStagePlayhead);
    void markRangeOut(int64_t frame, bool useStagePlayhead);
    void toggleProductionDrawer();
    void toggleContextDock();
    void showMediaTab();
    std::optional<Clip> stageTransformTarget() const;
    std::optional<Clip> stageEditTarget() const;
    bool storedFlag(const std::string& key, bool defaultValue) const;
    RetimeRipple storedRetimeRipple() const;
    static AssetIndex indexMediaAssetsById(const AssetList& assets) { return assetIndexById(assets); }
    // Saved text looks (failures throw TextLookError, or the project format's error, and change nothing).
    TextLook lookToSave(const std::vector<std::string>& clipIds) const;
    void applyTextLook(const TextLook& look, const std::vector<std::string>& clipIds, const std::string& actionName);
    // None when the look's font is installed, else the notice to show.
    // The saved-look library every session shares.
    static TextLookStore& textLooks() { return TextLookStore::shared(); }
    static std::optional<std::string> textLookFontFallback(const TextLook& look);
    // Voiceover takes (refusals throw VoiceoverFailure): the checked start of a take (pauses
    // playback and shows the timeline viewer), whether it may still begin, and the import of a
    // finished take onto the timeline where it began as one undo step named `actionName`.
    VoiceoverTake::Context voiceoverStartContext(bool playAlong);
    bool voiceoverStartStillValid(const VoiceoverTake::Context& context) const;
    VoiceoverResult importVoiceoverTake(const VoiceoverTake& take, const std::string& actionName);
    // The session's recorder: made on first use (audioCapture, Voiceovers folder of the user's data
    // folder) unless one was set before.
    std::shared_ptr<VoiceoverRecorder> voiceover;
    // The microphone the recorder records from (none: recording refuses).
    AudioCaptureBackend audioCapture;
    VoiceoverRecorder& voiceoverRecorder();
    // Starts recording from the playhead; `completion` gets no error once the capture runs.
    void startVoiceover(bool playAlong, std::function<void(std::exception_ptr error)> completion);
    // Stops recording and places the take as one undo step named `actionName`.
    VoiceoverResult stopVoiceover(const std::string& actionName);
    // Closing the project cancels a recording in progress; its take file stays in the folder.
    void tearDownForClose() override;

    // ---- Clip retiming ----
    // The clips of a running speed drag, the targets of its last accepted preview, and the active
    // timeline as that preview left it; all absent while no drag runs.
    Observed<std::optional<std::set<std::string>>> retimeDragClipIds{observation, "retimeDragClipIds"};
    std::optional<std::vector<RetimeTarget>> retimeDragLastLegalTargets;
    std::optional<Timeline> retimeDragPreviewTimeline;
    struct RetimeBase {
        Timeline base;
        std::optional<std::vector<RetimeTarget>> fallback;
    };
    static constexpr double kRetimePreviewRebuildDelay = 0.12;
    // The selected clips that can change speed, in timeline order.
    std::vector<std::string> retimeSelection() const;
    void commitSpeedRate(const std::vector<std::string>& clipIds, double rate);
    void previewSpeedRate(const std::vector<std::string>& clipIds, double rate);
    void commitSpeedReset(const std::vector<std::string>& clipIds);
    void applySpeedRamp(const std::vector<std::string>& clipIds,
                        const std::optional<std::vector<SpeedCurve::Point>>& points,
                        const std::optional<std::string>& presetId);
    void setClipDuration(const std::vector<std::string>& clipIds, int64_t frames);
    void setPreservesPitch(const std::vector<std::string>& clipIds, bool preserve);
    void reportSpeedClamped(double requested);
    std::optional<RetimeBase> retimeDragBase(const std::vector<std::string>& clipIds) const;
    // Ends any drag; the drag's pre-drag timeline and fallback when it was of these clips.
    RetimeBase takeRetimeBase(const std::vector<std::string>& clipIds);
    void commitRetime(const Timeline& base, const std::vector<RetimeTarget>& targets, bool preview,
                      const std::string& actionName, const std::optional<std::vector<RetimeTarget>>& fallback);
    void applyRetimePlan(const RetimePlan& plan);
    static std::vector<RetimeTarget> resetTargets(const Timeline& base, const std::vector<std::string>& clipIds);
    static std::vector<RetimeTarget> rateTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                 double rate);
    static std::vector<RetimeTarget> durationTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                     int64_t frames);
    static std::vector<RetimeTarget> rampTargets(const Timeline& base, const std::vector<std::string>& clipIds,
                                                 const std::optional<SpeedCurve>& curve);

    // ---- Revision library and edit source snapshots ----
    std::string revisionCatalogRequestID = makeUuidString();
    // The override, else the project's file in the revision library; throws RevisionIssue without a project id.
    std::filesystem::path revisionArchiveURL();
    void reloadRevisionCatalog(Completion<RevisionCatalog> completion);
    void applyRevisionChange(ProjectRevisionArchive::Change change, int64_t expectedRevision,
                             Completion<RevisionCatalog> completion);
    struct EditableCopyDocument {
        ProjectFormat project;
        nlohmann::json generationLog;
    };
    // The project to write for an exact copy of a snapshot, opened on one of its timelines.
    static EditableCopyDocument editableCopyDocument(const EditSourceSnapshot& snapshot, const std::string& timelineId);
    // Runs the preparation, then refuses when any source file no longer matches the snapshot.
    static void verifySourcesAfterCollecting(const std::function<void()>& prepare, const EditSourceSnapshot& snapshot);
    // The queue editable copies go to; the shared delivery queue when unset.
    std::shared_ptr<DeliveryQueue> deliveryQueue;
    // Queues the exact copy of a snapshot, opened on one of its timelines, as a delivery job that
    // writes a new package at `destination`. Throws RevisionIssue at once for a destination that is
    // not an absolute ".klproject" path; the completion gets the receipt or the refusal.
    // `destinationCheck` runs on the main thread just before the package is published.
    void submitEditableCopy(const EditSourceSnapshot& snapshot, const std::string& timelineId,
                            const std::filesystem::path& destination, bool byAgent,
                            std::function<void()> destinationCheck, Completion<DeliverySubmission> completion);
    // Reads the session now (throws RevisionIssue while the shot notes are unreadable); the
    // returned work resolves and stamps the files and may run on any thread.
    std::function<EditSourceSnapshot(const CancellationToken&)> editSourceSnapshotCapture() const;
    void captureEditSourceSnapshot(Completion<EditSourceSnapshot> completion);
    static EditSourceSnapshot buildEditSourceSnapshot(const std::vector<Timeline>& timelines,
                                                      const std::optional<nlohmann::json>& manifest,
                                                      const nlohmann::json& generationLog,
                                                      const std::optional<std::filesystem::path>& projectURL,
                                                      const std::optional<nlohmann::json>& shotCatalog,
                                                      const CancellationToken& cancellation);
    using ExportSourceCapture = klavora::editor::ExportSourceCapture;
    // Never fails: a failed snapshot ends up in captureError.
    void captureExportSource(const std::string& timelineId, std::map<std::string, std::string> settings,
                             std::function<void(ExportSourceCapture)> completion);
    // Cancels the session's snapshot and library work that is still running.
    CancellationToken revisionWorkCancellation;

    // The store's and sheets' views of this session (held by the session, so weak holders notice it going).
    std::shared_ptr<PreviewSession> previewSession();
    RevisionSession& revisionSession();
    SettingsConflictSession& settingsConflictSession();
    std::shared_ptr<PreviewSession> previewSessionAdapter_;
    std::shared_ptr<RevisionSession> revisionSessionAdapter_;
    std::shared_ptr<SettingsConflictSession> settingsConflictAdapter_;
    // Plans agent edit actions on a timeline for previews; previews are refused without it.
    std::function<EditRecipePlan(const Timeline&, const std::vector<nlohmann::json>&)> editRecipePlanner;
    // The rest of an import waiting for the canvas decision.
    std::function<void()> pendingSettingsContinuation;
    void resolveSettingsMismatch(const std::string& mismatchId, bool useClip);

    // ---- Dead air ----
    static constexpr double kDeadAirWindowSeconds = 0.032;
    // The dead-air mask of a media reference (one entry per 0.032 s of source), none before analysis.
    std::function<std::optional<std::vector<bool>>(const std::string& mediaRef)> deadAirMask;
    // Starts the speech analysis of a library item's file unless it is known; `ready` runs on the
    // main thread with whether its speech and waveform are known. None: nothing analyses speech.
    std::function<void(const std::string& mediaRef, const std::filesystem::path& file,
                       std::function<void(bool finished)> ready)>
        requestSpeechAnalysis;
    // Whether the stored transcript of a media file holds no words (or a no-speech marker exists).
    std::function<bool(const std::filesystem::path& file)> mediaFileHasNoSpeech;
    // Ripple-deletes ranges anchored on a track; installed by the ripple delete workflow.
    std::function<RippleRangeResult(std::size_t anchorTrack, const std::vector<FrameRange>& ranges,
                                    const std::set<std::string>& ignoredTracks,
                                    const std::optional<std::string>& actionName)>
        rangeRippleDeleter;
    struct DeadAirTrimSummary {
        int64_t rangesRemoved = 0;
        int64_t framesRemoved = 0;
        std::optional<std::string> refusal;
        bool operator==(const DeadAirTrimSummary&) const = default;
    };
    bool clipMediaHasNoSpeech(const Clip& clip) const;
    std::optional<FrameRange> deadAirSpan(const Clip& clip, int64_t frame) const;
    std::vector<FrameRange> deadAirRanges(const Clip& clip) const;
    std::vector<std::pair<std::size_t, std::vector<FrameRange>>> deadAirRangesByTrack() const;
    void trimDeadAirSpan(const std::string& clipId, int64_t frame);
    std::optional<DeadAirTrimSummary> trimAllDeadAir();

    // ---- Delivery checks and pausing media reads ----
    // What a delivery check plan takes from the library: names of the media, media still being
    // generated, and missing media together with media whose generation failed.
    struct DeliveryCheckSources {
        std::map<std::string, std::string> mediaNames;
        std::set<std::string> pendingMedia;
        std::set<std::string> missingMedia;
        bool operator==(const DeliveryCheckSources&) const = default;
    };
    DeliveryCheckSources deliveryCheckSources() const;
    // The check plan of an export of this timeline, nested timelines resolved among the session's.
    DeliveryCheckPlan deliveryCheckPlan(const Timeline& timeline) const;
    // What an export run reads of the session, taken on the main thread when it is submitted: the
    // library's entries with their files, the session's timelines by id (copies, safe on any thread)
    // and the media whose files are missing.
    struct DeliverySources {
        AssetResolver resolver;
        TimelineLookup resolveTimeline;
        std::set<std::string> missingMediaRefs;
    };
    DeliverySources deliverySources() const;
    // Whether another open project plays or a delivery job is unfinished; installed by the application.
    std::function<bool()> mediaBusyElsewhere;
    // Called off the main thread by frame loops: returns once nothing plays or exports; throws
    // TaskCancelled when `cancelled` is set or the preview closed.
    void waitWhileMediaBusy(const std::atomic<bool>& cancelled);

    // ---- Application activation ----
    // Tells every session that observes activation that the application became active.
    static void postApplicationDidBecomeActive();

    // ---- Scheduling ----
    Scheduler scheduler;
    void runOnMainThreadAfter(double delaySeconds, std::function<void()> work) override;

    // The crossfade rules of the editor's audio: crossfades that no longer fit their cut shrink.
    std::optional<std::vector<Timeline>> reconcileAudioCrossfades(const std::vector<Timeline>& before,
                                                                  const std::vector<Timeline>& after) override;

    // Forwarded from the model's change notices into the registry.
    void willChange(SessionProperty property) override;
    void didChange(SessionProperty property) override;

private:
    void bumpPosterMediaRevision();
    template <class T>
    void assignTracked(std::string_view property, T& field, T value);
    void assignMediaRefSet(Observed<std::set<std::string>>& property, std::set<std::string> refs);
    void writeBoolSetting(Observed<bool>& property, const char* key, bool value);
    void startAgentActivityLinger();
    void settleSelection();
    void writeLibraryFolders(const std::vector<LibraryFolder>& folders);
    void setLibraryItemParent(const std::string& itemId, LibraryItemKind kind, const std::optional<std::string>& parent);
    void applyLibraryMoves(const std::vector<std::pair<std::string, std::optional<std::string>>>& moves,
                           LibraryItemKind kind, const std::string& actionName);

    std::function<void()> systemBeep_;
    std::shared_ptr<UserDefaults> defaults_;
    int64_t agentEditOrdinal_ = 0;
    PlayheadState playheadState_;
    std::optional<int> activationToken_;

    Observed<AssetList> mediaAssets_{observation, "mediaAssets", {}, Announce::always};
    Observed<AssetIndex> mediaAssetsById_{observation, "mediaAssetsById", {}, Announce::always};
    Observed<int64_t> posterMediaRevision_{observation, "posterMediaRevision"};
    Observed<std::map<std::string, int64_t>> mediaRenderRevisionById_{observation, "mediaRenderRevisionById"};
    Observed<std::set<std::string>> offlineMediaRefs_{observation, "offlineMediaRefs"};
    Observed<std::set<std::string>> unprocessableMediaRefs_{observation, "unprocessableMediaRefs"};
    Observed<std::set<std::string>> missingMediaRefs_{observation, "missingMediaRefs"};
    Observed<int64_t> currentFrame_{observation, "currentFrame"};
    Observed<int64_t> sourcePlayheadFrame_{observation, "sourcePlayheadFrame"};
    Observed<bool> loopPlaybackEnabled_{observation, "loopPlaybackEnabled"};
    Observed<std::optional<SequenceRangeSelection>> selectedTimelineRange_{observation, "selectedTimelineRange"};
    Observed<double> canvasZoom_{observation, "canvasZoom", 1.0};
    Observed<RetimeRipple> retimeRipple_{observation, "retimeRipple"};
    Observed<bool> productionDrawerVisible_{observation, "productionDrawerVisible"};
    Observed<bool> contextDockVisible_{observation, "contextDockVisible"};
    Observed<bool> trackControlsVisible_{observation, "trackControlsVisible"};
    Observed<bool> colorsPaletteVisible_{observation, "colorsPaletteVisible"};
    Observed<bool> keyframesPanelVisible_{observation, "keyframesPanelVisible"};
    Observed<int64_t> agentActivityCount_{observation, "agentActivityCount"};
    Observed<std::optional<std::string>> agentActivityLabel_{observation, "agentActivityLabel"};
    Observed<bool> agentActivityLingering_{observation, "agentActivityLingering"};
    Observed<std::shared_ptr<PendingTask>> agentActivityLingerTask_{observation, "agentActivityLingerTask"};

    // The measured clips' ids when the request named clips, else none.
    static std::optional<std::set<std::string>> chosenClipIds(const std::optional<std::set<std::string>>& requested,
                                                              const std::vector<Clip>& measured);
    std::function<LoudnessReport(const ProgressReporter&, const std::atomic<bool>&)> mixMeasurement(
        const std::optional<std::set<std::string>>& chosen, const LoudnessSources& sources) const;
    std::thread mediaWorker_;
    std::shared_ptr<std::atomic<bool>> mediaCancel_;

    // Brings the document's copy of the item locations in line with the library.
    void refreshLibraryLocations();
    void trimToPlayhead(bool start);
    // Runs a media command; a cancellation shows `cancelledNotice` (none when empty), a failure its
    // message with the alert sound.
    void runMediaCommand(const std::string& cancelledNotice,
                         const std::function<void(std::function<void(std::exception_ptr)>)>& start);
    void refitClipsToCanvas(int64_t width, int64_t height);
    void registerProjectSettingsRestore(int64_t rate, std::vector<Timeline> recorded, const std::string& actionName);
    void runImport(const std::vector<std::filesystem::path>& urls, const std::optional<std::string>& folderId,
                   std::optional<int64_t> expectedRevision, const SessionTaskRef<LibraryImportSummary>& task);
    void carryPendingImports(const std::filesystem::path& from, const std::filesystem::path& to,
                             const SessionTaskRef<bool>& task);
    // Library file work (probes, missing-file checks, import scans, carried files) runs here one
    // item at a time, away from the main thread; the queue is joined when the session goes.
    std::shared_ptr<SerialWorkQueue> libraryWorkQueue_;
    std::shared_ptr<std::atomic<bool>> libraryClosed_ = std::make_shared<std::atomic<bool>>(false);
    // Runs `work` on the library queue and hands its result to `done` on the main thread while the
    // session lives. False (nothing runs) when no main loop can take the result back.
    template <class R>
    bool runLibraryWork(std::function<R()> work, std::function<void(std::optional<R>, std::exception_ptr)> done);
    std::function<void(std::function<void()>)> libraryPoster() const;
    void probeRelinkCandidate(const std::filesystem::path& url, MediaKind kind,
                              std::function<void(std::optional<MediaFacts>)> done);
    int64_t raiseRelinkGeneration(const std::string& assetId);
    int64_t currentRelinkGeneration(const std::string& assetId) const;
    void queueLibraryWork(std::function<void()> work);

    // Clip id to location in the active timeline; checked on every use, rebuilt when stale.
    std::string clipIndexTimelineId_;
    std::map<std::string, ClipLocation> clipIndex_;
};

template <class R>
void EditorSession::runMediaOperation(const std::string& label, ClipDerivationActivity::Kind kind,
                                      std::function<R(const ProgressReporter&, const std::atomic<bool>&)> background,
                                      std::function<R(R)> conclude, Completion<R> completion) {
    if (clipDerivation.isRunning() || previewSessionClosed) throw ClipDerivationError(kMediaOperationBusy);
    if (mediaWorker_.joinable()) mediaWorker_.join();  // the last run has ended; its thread is done
    const std::string runId = makeUuidString();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    mediaCancel_ = cancelled;
    clipDerivation.begin(label, kind, runId, [cancelled] { *cancelled = true; });

    struct Throttle {
        std::mutex lock;
        int lastPercent = -1;
    };
    auto throttle = std::make_shared<Throttle>();
    std::weak_ptr<EditingSession*> alive = lifetime();
    ProgressReporter reporter = [this, alive, throttle, runId](double fraction) {
        const double scaled = std::isnan(fraction) ? 0 : std::clamp(fraction * 100, 0.0, 100.0);
        const int percent = static_cast<int>(scaled);
        {
            std::lock_guard guard(throttle->lock);
            if (percent <= throttle->lastPercent) return;
            throttle->lastPercent = percent;
        }
        postToMainThread([this, alive, runId, fraction] {
            if (!alive.expired()) clipDerivation.updateProgress(runId, fraction);
        });
    };
    auto end = [this, alive, conclude = std::move(conclude), completion = std::move(completion)](
                   std::optional<R> result, std::exception_ptr error) mutable {
        if (alive.expired()) {
            // The caller still gets an answer: an agent's call would otherwise wait for its connection's timeout.
            if (completion)
                completion(std::nullopt,
                           std::make_exception_ptr(ClipDerivationError("The project closed before this operation finished.")));
            return;
        }
        if (!error && conclude) {
            try {
                result = conclude(std::move(*result));
            } catch (...) {
                error = std::current_exception();
                result.reset();
            }
        }
        clipDerivation.finish(error);
        if (completion) completion(std::move(result), error);
    };
    mediaWorker_ = std::thread([this, background = std::move(background), reporter, cancelled,
                                end = std::move(end)]() mutable {
        pthread_setname_np(pthread_self(), "klavora-media");
        std::optional<R> result;
        std::exception_ptr error;
        try {
            result = background(reporter, *cancelled);
        } catch (...) {
            error = std::current_exception();
        }
        postToMainThread([end = std::move(end), result = std::move(result), error]() mutable {
            end(std::move(result), error);
        });
    });
}

} // namespace klavora::editor
