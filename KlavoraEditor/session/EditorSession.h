#pragma once
// The editing session of one open project: its timelines, library and logs with everything the
// editor's windows show about it. Observed properties announce only real changes; three counters
// (projectRevision, timelineRenderRevision, posterMediaRevision) tell readers that content changed
// without comparing it. Every committed edit is one undo step or none.
//
// The session's operations are spread over one source file per extension (EditorSessionCore,
// EditorSessionCues, EditorSessionKeyframes, ...). Main thread only.

#include "KlavoraEditor/document/DocumentSession.h"
#include "KlavoraEditor/model/ClipPropertyMutation.h"
#include "KlavoraEditor/model/KeyframedProperty.h"
#include "KlavoraEditor/model/Uuid.h"
#include "KlavoraEditor/session/ClipDerivationActivity.h"
#include "KlavoraEditor/session/ClipDerivationError.h"
#include "KlavoraEditor/session/LibraryAsset.h"
#include "KlavoraEditor/session/LibraryUndoSnapshot.h"
#include "KlavoraEditor/session/LoudnessReport.h"
#include "KlavoraEditor/session/SmoothSlowMotionPlan.h"
#include "KlavoraEditor/session/SourceFileStamp.h"
#include "KlavoraEditor/session/SubjectAnalysis.h"
#include "platform/loudness/audio_reader.h"
#include "KlavoraEditor/session/ObservationRegistry.h"
#include "KlavoraEditor/session/Observed.h"
#include "KlavoraEditor/session/RipplePlans.h"
#include "KlavoraEditor/session/SessionViewTypes.h"
#include "KlavoraEditor/session/ShotCatalog.h"
#include "KlavoraEditor/session/UserDefaults.h"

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

namespace platform::interpolation {
class FrameInterpolator;
}
namespace platform::tracking {
class ObjectTracker;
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

    explicit EditorSession(bool observesAppActivation, std::shared_ptr<UserDefaults> defaults = UserDefaults::standard());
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
    Observed<std::optional<nlohmann::json>> revisionCatalog{observation, "revisionCatalog", std::nullopt, Announce::always};
    std::optional<nlohmann::json> exportRevisionLabels;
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
    // Starts a new check of missing media files; counted here, done by the library.
    virtual void scheduleMissingMediaRefresh() { ++missingMediaRefreshCount; }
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
    Observed<CanvasSize> canvasOffset{observation, "canvasOffset"};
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
    virtual bool isVoiceoverCapturingInto(const std::string& /*timelineId*/) const { return false; }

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
    // Reads sound for measurements; FFmpeg by default.
    platform::loudness::AudioReaderFactory audioReaderFactory;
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
    // Renders the smoothed copies; FFmpeg's minterpolate by default.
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
    // Follows boxed objects; OpenCV by default.
    std::shared_ptr<platform::tracking::ObjectTracker> objectTracker;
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
    // Crops the clip to the canvas shape around the centres (animated when there are several) as
    // one undo step; throws ClipDerivationError when the clip changed.
    void applySubjectReframe(const std::vector<SubjectFramingCenter>& centers, const Clip& expected,
                             const std::string& actionName, double widthFraction, double heightFraction);

    // ---- Derived media ----
    bool clipMediaIsUnavailable(const Clip& clip) const;
    void verifyDerivationUnchanged(const std::optional<std::filesystem::path>& capturedURL, const Timeline& capturedTimeline,
                                   const std::set<std::string>& capturedSelection,
                                   const std::map<std::string, std::filesystem::path>& capturedFiles,
                                   const std::map<std::string, SourceFileStamp>& capturedStamps) const;
    // Moves each asset's file into the project's media folder as "{prefix}-{UUID}.{ext}"; on a
    // failure the files already moved are removed and the error is thrown.
    void adoptDerivedAssets(const AssetList& assets, const std::filesystem::path& project, const std::string& prefix);
    // Appends an asset (and its manifest entry) unless its id is already in the library.
    void addImportedAsset(const std::shared_ptr<LibraryAsset>& asset);
    void registerDerivationUndo(const LibraryUndoSnapshot& snapshot, const std::string& actionName);

    // ---- Application activation ----
    // Tells every session that observes activation that the application became active.
    static void postApplicationDidBecomeActive();

    // ---- Scheduling ----
    Scheduler scheduler;
    void runOnMainThreadAfter(double delaySeconds, std::function<void()> work) override;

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
        if (alive.expired()) return;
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
