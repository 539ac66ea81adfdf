// Construction, the announcement rule of the project-level properties, revision counters, media
// health, playhead mirrors, persisted view settings and the agent activity indicator.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/GenerationLog.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

namespace {

constexpr const char* kProductionDrawerKey = "productionDrawerVisible";
constexpr const char* kContextDockKey = "contextDockVisible";
constexpr const char* kTrackControlsKey = "timelineTrackControlsVisible";
constexpr const char* kColorsPaletteKey = "libraryColorsPaletteVisible";
constexpr const char* kKeyframesPanelKey = "keyframesPanelVisible";
constexpr const char* kRetimeRippleKey = "retimeRipple";

// Counters wrap instead of overflowing.
int64_t wrappingIncrement(int64_t value) {
    return value == std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::min() : value + 1;
}

std::string_view propertyName(SessionProperty property) {
    switch (property) {
    case SessionProperty::timelines: return "timelines";
    case SessionProperty::activeTimelineId: return "activeTimelineId";
    case SessionProperty::dragBefore: return "dragBefore";
    case SessionProperty::pendingDebouncedCommits: return "pendingDebouncedCommits";
    case SessionProperty::timelineRenderRevision: return "timelineRenderRevision";
    case SessionProperty::projectRevision: return "projectRevision";
    case SessionProperty::mediaPanelToast: return "mediaPanelToast";
    }
    return "unknown";
}

// Sessions that asked to hear of application activation, by token.
std::map<int, EditorSession*>& activationObservers() {
    static std::map<int, EditorSession*> observers;
    return observers;
}

Timeline makeDefaultTimeline() {
    Timeline timeline;
    timeline.id = makeUuidString();
    return timeline;
}

std::filesystem::path standardized(const std::filesystem::path& path) { return path.lexically_normal(); }

} // namespace

EditorSession::EditorSession(bool observesAppActivation, std::shared_ptr<UserDefaults> defaults, SessionBackends backends)
    : editorSessionID(makeUuidString()), mediaAssetClipboardOwnerToken(makeUuidString()),
      audioReaderFactory(std::move(backends.audioReaders)), loudnessMeterFactory(std::move(backends.loudnessMeters)),
      mediaReads(std::move(backends.mediaReads)),
      frameInterpolator(std::move(backends.interpolator)), objectTracker(std::move(backends.tracker)),
      subjectFinder(std::move(backends.subjectFinder)), audioCapture(std::move(backends.audioCapture)),
      systemBeep_(std::move(backends.systemBeep)),
      defaults_(defaults ? std::move(defaults) : UserDefaults::standard()) {
    productionDrawerVisible_.set(defaults_->boolValue(kProductionDrawerKey).value_or(true));
    contextDockVisible_.set(defaults_->boolValue(kContextDockKey).value_or(true));
    trackControlsVisible_.set(defaults_->boolValue(kTrackControlsKey).value_or(false));
    colorsPaletteVisible_.set(defaults_->boolValue(kColorsPaletteKey).value_or(false));
    keyframesPanelVisible_.set(defaults_->boolValue(kKeyframesPanelKey).value_or(false));
    retimeRipple_.set(defaults_->stringValue(kRetimeRippleKey) == std::optional<std::string>("overwrite")
                          ? RetimeRipple::overwrite
                          : RetimeRipple::ripple);

    if (mediaReads) mediaPictures = {mediaReads->assets, mediaReads->frames};
    Timeline timeline = makeDefaultTimeline();
    activeTimelineId = timeline.id;
    openTimelineIds = {timeline.id};
    timelines = {std::move(timeline)};
    mediaManifest = nlohmann::json{{"version", 2}, {"entries", nlohmann::json::array()},
                                   {"folders", nlohmann::json::array()}};
    if (observesAppActivation) {
        static int nextToken = 1;
        activationToken_ = nextToken++;
        activationObservers()[*activationToken_] = this;
    }
}

SessionBackends EditorSession::backends() const {
    return {mediaReads,     audioReaderFactory, loudnessMeterFactory, frameInterpolator,
            objectTracker,  subjectFinder,      audioCapture,         systemBeep_};
}

void EditorSession::beep() {
    if (systemBeep_) systemBeep_();
}

MediaFactsProbe EditorSession::mediaFileFacts() const {
    return [reads = mediaReads](const std::filesystem::path& file, MediaKind kind) -> std::optional<MediaFacts> {
        if (!reads || !reads->assets) return std::nullopt;
        return probeMediaFacts(*reads->assets, file, kind);
    };
}

EditorSession::~EditorSession() {
    if (activationToken_) activationObservers().erase(*activationToken_);
    // The media thread reads nothing of the session but its scheduler; stop it before members go.
    if (mediaCancel_) *mediaCancel_ = true;
    if (mediaWorker_.joinable()) mediaWorker_.join();
    *libraryClosed_ = true;
    libraryWorkQueue_.reset();  // joins the library thread before the members it may read go
}

void EditorSession::postToMainThread(std::function<void()> work) {
    if (scheduler) {
        scheduler(0, std::move(work));
        return;
    }
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        return;
    }
    throw std::logic_error("work for the main thread needs a running application or a scheduler");
}

void EditorSession::postApplicationDidBecomeActive() {
    std::vector<EditorSession*> sessions;
    for (const auto& [token, session] : activationObservers()) sessions.push_back(session);
    for (EditorSession* session : sessions) session->scheduleMissingMediaRefresh();
}

void EditorSession::willChange(SessionProperty property) { observation.willChange(propertyName(property)); }
void EditorSession::didChange(SessionProperty property) { observation.didChange(propertyName(property)); }

void EditorSession::runOnMainThreadAfter(double delaySeconds, std::function<void()> work) {
    if (scheduler) {
        scheduler(delaySeconds, std::move(work));
    } else {
        DocumentSession::runOnMainThreadAfter(delaySeconds, std::move(work));
    }
}

// ---- Tracked project content ----

void EditorSession::assignTimelines(std::vector<Timeline> value) {
    auto store = [&] {
        timelines = std::move(value);
        bumpRenderRevision();
        bumpProjectRevision();
    };
    if (timelines == value) {
        store();
        return;
    }
    ObservedMutation mutation(observation, "timelines");
    store();
}

void EditorSession::editTimelinesInPlace(const std::function<void(std::vector<Timeline>&)>& edit) {
    ObservedMutation mutation(observation, "timelines");
    edit(timelines);
    bumpRenderRevision();
    bumpProjectRevision();
}

// The tracked assignment: announced only when the value differs, projectRevision raised always.
template <class T>
void EditorSession::assignTracked(std::string_view property, T& field, T value) {
    if (field == value) {
        bumpProjectRevision();
        return;
    }
    ObservedMutation mutation(observation, property);
    field = std::move(value);
    if (property == "generationLog") ++generationLogChangeNotices;
    bumpProjectRevision();
}

void EditorSession::assignActiveTimelineId(std::string value) { assignTracked("activeTimelineId", activeTimelineId, std::move(value)); }
void EditorSession::assignOpenTimelineIds(std::vector<std::string> value) {
    assignTracked("openTimelineIds", openTimelineIds, std::move(value));
}
void EditorSession::assignMediaManifest(std::optional<nlohmann::json> value) {
    assignTracked("mediaManifest", mediaManifest, std::move(value));
}
void EditorSession::assignGenerationLog(nlohmann::json value) { assignTracked("generationLog", generationLog, std::move(value)); }
void EditorSession::assignShotCatalog(std::optional<nlohmann::json> value) {
    assignTracked("shotCatalog", shotCatalog, std::move(value));
}

void EditorSession::assignProjectRevision(int64_t value) {
    if (projectRevision == value) return;
    ObservedMutation mutation(observation, "projectRevision");
    projectRevision = value;
}

void EditorSession::assignTimelineRenderRevision(int64_t value) {
    if (timelineRenderRevision == value) return;
    ObservedMutation mutation(observation, "timelineRenderRevision");
    timelineRenderRevision = value;
}

void EditorSession::backfillGenerationLog() {
    GenerationLog log;
    try {
        log = GenerationLog::fromJson(generationLog);
    } catch (const GenerationLogError&) {
        log = GenerationLog{};  // an unreadable log held in memory counts as empty
    }
    if (!log.entries.empty()) return;
    for (const auto& asset : libraryAssets()) {
        if (!asset || !asset->generationInput) continue;
        log.entries.push_back({makeUuidString(), asset->generationInput->model, std::nullopt,
                               asset->generationInput->createdAt});
    }
    assignGenerationLog(log.toJson());
}

// ---- Identity ----

void EditorSession::setProjectURL(std::optional<std::filesystem::path> value) {
    auto same = [](const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
        if (!a || !b) return !a && !b;
        return standardized(*a) == standardized(*b);
    };
    if (same(projectURL, value)) {
        projectURL = std::move(value);
        return;
    }
    ObservedMutation mutation(observation, "projectURL");
    projectURL = std::move(value);
    revisionCatalog.set(std::nullopt);
    exportRevisionLabels.reset();
    refreshProjectId();
}

void EditorSession::refreshProjectId() {
    if (!projectURL || !projectIdForURL) {
        projectId.set(std::nullopt);
        return;
    }
    projectId.set(projectIdForURL(standardized(*projectURL)));
}

std::string EditorSession::exportQueueProjectID() {
    if (latchedExportQueueProjectID) return *latchedExportQueueProjectID;
    if (const auto& id = projectId.get()) {
        latchedExportQueueProjectID = *id;
        return *id;
    }
    if (projectURL) {
        latchedExportQueueProjectID = standardized(*projectURL).string();
        return *latchedExportQueueProjectID;
    }
    return editorSessionID;
}

std::string EditorSession::nextAgentEditActionName() {
    ++agentEditOrdinal_;
    return "Apply Edit Recipe " + std::to_string(agentEditOrdinal_);
}

// ---- Library and media health ----

EditorSession::AssetIndex EditorSession::assetIndexById(const AssetList& assets) {
    AssetIndex index;
    for (const auto& asset : assets) {
        if (asset) index.emplace(asset->id, asset);  // the first of a repeated id stays
    }
    return index;
}

void EditorSession::setMediaAssets(AssetList assets) {
    mediaAssets_.set(std::move(assets), [this] {
        mediaAssetsById_.set(assetIndexById(mediaAssets_.get()));
        std::weak_ptr<EditingSession*> alive = lifetime();
        for (const auto& asset : mediaAssets_.get()) {
            if (!asset) continue;
            std::weak_ptr<LibraryAsset> weakAsset = asset;
            asset->onRenderIdentityChange = [this, alive, weakAsset] {
                auto strongAsset = weakAsset.lock();
                if (alive.expired() || !strongAsset) return;
                auto it = mediaAssetsById_.get().find(strongAsset->id);
                if (it != mediaAssetsById_.get().end() && it->second == strongAsset) bumpPosterMediaRevision();
            };
        }
        refreshLibraryLocations();
        bumpPosterMediaRevision();
    });
}

void EditorSession::refreshLibraryLocations() {
    // The document carries the locations of the library items when the package moves.
    mediaAssets.clear();
    for (const auto& asset : mediaAssets_.get()) {
        if (asset) mediaAssets.push_back({asset->id, asset->url, asset->name, asset->importInput.has_value()});
    }
}

const EditorSession::AssetList& EditorSession::libraryAssets() const { return mediaAssets_.get(); }
const EditorSession::AssetIndex& EditorSession::mediaAssetsById() const { return mediaAssetsById_.get(); }
int64_t EditorSession::posterMediaRevision() const { return posterMediaRevision_.get(); }
const std::map<std::string, int64_t>& EditorSession::mediaRenderRevisionById() const {
    return mediaRenderRevisionById_.get();
}

void EditorSession::bumpPosterMediaRevision() { posterMediaRevision_.edit([](int64_t& v) { v = wrappingIncrement(v); }); }

void EditorSession::bumpMediaRenderRevision(const std::string& assetId) {
    mediaRenderRevisionById_.edit([&](std::map<std::string, int64_t>& revisions) {
        auto& revision = revisions[assetId];
        revision = wrappingIncrement(revision);
    });
    bumpPosterMediaRevision();
}

std::optional<std::string> EditorSession::mediaRenderSignature(const std::string& assetId) const {
    const auto& index = mediaAssetsById_.get();
    auto it = index.find(assetId);
    if (it == index.end()) return std::nullopt;
    const LibraryAsset& asset = *it->second;
    const auto& revisions = mediaRenderRevisionById_.get();
    auto revision = revisions.find(assetId);
    auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    const bool pending = asset.isGenerationInProgress() || asset.isGenerationPending();
    return asset.url.string() + "|revision:" + std::to_string(revision == revisions.end() ? 0 : revision->second) +
           "|missing:" + flag(missingMediaRefs_.get().count(assetId) > 0) + "|pending:" + flag(pending) +
           "|offline:" + flag(offlineMediaRefs_.get().count(assetId) > 0) +
           "|unprocessable:" + flag(unprocessableMediaRefs_.get().count(assetId) > 0);
}

void EditorSession::assignMediaRefSet(Observed<std::set<std::string>>& property, std::set<std::string> refs) {
    if (property.set(std::move(refs))) bumpPosterMediaRevision();
}

void EditorSession::setOfflineMediaRefs(std::set<std::string> refs) { assignMediaRefSet(offlineMediaRefs_, std::move(refs)); }

void EditorSession::setUnprocessableMediaRefs(std::set<std::string> refs) {
    assignMediaRefSet(unprocessableMediaRefs_, std::move(refs));
}

void EditorSession::setMissingMediaRefs(std::set<std::string> refs) {
    missingMediaRefs = refs;  // the document's copy
    assignMediaRefSet(missingMediaRefs_, std::move(refs));
}

const std::set<std::string>& EditorSession::offlineMediaRefs() const { return offlineMediaRefs_.get(); }
const std::set<std::string>& EditorSession::unprocessableMediaRefs() const { return unprocessableMediaRefs_.get(); }

bool EditorSession::isMediaUnavailable(const std::string& mediaRef) const {
    if (offlineMediaRefs_.get().count(mediaRef) || unprocessableMediaRefs_.get().count(mediaRef) ||
        missingMediaRefs_.get().count(mediaRef))
        return true;
    auto it = mediaAssetsById_.get().find(mediaRef);
    return it != mediaAssetsById_.get().end() && it->second->type == MediaKind::retiredAnimation;
}

// ---- Playback and playhead ----

void EditorSession::setCurrentFrame(int64_t frame) {
    currentFrame_.set(frame);
    playheadFrame = frame;
    if (playheadState_.timelineFrame != frame) {
        ObservedMutation mutation(playheadObservation, "timelineFrame");
        playheadState_.timelineFrame = frame;
    }
}

void EditorSession::setSourcePlayheadFrame(int64_t frame) {
    sourcePlayheadFrame_.set(frame);
    if (playheadState_.sourceFrame != frame) {
        ObservedMutation mutation(playheadObservation, "sourceFrame");
        playheadState_.sourceFrame = frame;
    }
}

void EditorSession::setLoopPlaybackEnabled(bool enabled) {
    loopPlaybackEnabled_.set(enabled, [this] {
        if (hasPlaybackEngine) syncPlayerState();
    });
}

int64_t EditorSession::currentFrame() const { return currentFrame_.get(); }
int64_t EditorSession::sourcePlayheadFrame() const { return sourcePlayheadFrame_.get(); }
bool EditorSession::loopPlaybackEnabled() const { return loopPlaybackEnabled_.get(); }

void EditorSession::captureLiveViewState() {
    liveViewStates[activeTimeline().id] = SequenceSurfaceState{currentFrame(), zoomScale(), timelineScrollOffsetX};
}

void EditorSession::seekFromSkimmer(int64_t frame) {
    isTimelineSkimmerPreviewActive = false;
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    setCurrentFrame(std::clamp<int64_t>(frame, 0, std::max<int64_t>(end, 0)));
}

void EditorSession::restoreDragSnapshot() {
    if (preDragTimeline) {
        editTimelinesInPlace([&](std::vector<Timeline>&) { activeTimeline() = *preDragTimeline; });
        return;
    }
    for (const auto& [clipId, clip] : dragBefore) {
        auto location = clipLocation(clipId);
        if (!location) continue;
        writeClipAt(*location, clip);
    }
}

// ---- Selection and view state ----

void EditorSession::setSelectedTimelineRange(std::optional<SequenceRangeSelection> range) {
    selectedTimelineRange_.set(std::move(range), [this] {
        if (hasPlaybackEngine) syncPlayerState();
    });
}

const std::optional<SequenceRangeSelection>& EditorSession::selectedTimelineRange() const {
    return selectedTimelineRange_.get();
}

void EditorSession::setCanvasZoom(double zoom) {
    canvasZoom_.set(zoom, [this] {
        if (canvasZoom_.get() <= 1) canvasOffset.set(CanvasOffset{});
    });
}

double EditorSession::canvasZoom() const { return canvasZoom_.get(); }

void EditorSession::writeBoolSetting(Observed<bool>& property, const char* key, bool value) {
    property.set(value, [&] { defaults_->setValue(key, value); });
}

void EditorSession::setRetimeRipple(RetimeRipple value) {
    retimeRipple_.set(value, [&] {
        defaults_->setValue(kRetimeRippleKey, std::string(value == RetimeRipple::overwrite ? "overwrite" : "ripple"));
    });
}
void EditorSession::setProductionDrawerVisible(bool v) { writeBoolSetting(productionDrawerVisible_, kProductionDrawerKey, v); }
void EditorSession::setContextDockVisible(bool v) { writeBoolSetting(contextDockVisible_, kContextDockKey, v); }
void EditorSession::setTrackControlsVisible(bool v) { writeBoolSetting(trackControlsVisible_, kTrackControlsKey, v); }
void EditorSession::setColorsPaletteVisible(bool v) { writeBoolSetting(colorsPaletteVisible_, kColorsPaletteKey, v); }
void EditorSession::setKeyframesPanelVisible(bool v) { writeBoolSetting(keyframesPanelVisible_, kKeyframesPanelKey, v); }
RetimeRipple EditorSession::retimeRipple() const { return retimeRipple_.get(); }
bool EditorSession::productionDrawerVisible() const { return productionDrawerVisible_.get(); }
bool EditorSession::contextDockVisible() const { return contextDockVisible_.get(); }
bool EditorSession::trackControlsVisible() const { return trackControlsVisible_.get(); }
bool EditorSession::colorsPaletteVisible() const { return colorsPaletteVisible_.get(); }
bool EditorSession::keyframesPanelVisible() const { return keyframesPanelVisible_.get(); }

void EditorSession::revealInspector(InspectorDestination destination) {
    if (!contextDockVisible()) setContextDockVisible(true);
    inspectorRevealRequest.set(InspectorRevealRequest{inspectorRevealRequest.get().sequence + 1, destination});
}

void EditorSession::raiseRequest(Observed<int64_t>& tick) {
    tick.edit([](int64_t& value) { value = wrappingIncrement(value); });
}

void EditorSession::setMediaPanelToast(std::optional<LibraryToast> toast) {
    if (mediaPanelToast == toast) return;
    SessionChange change(*this, SessionProperty::mediaPanelToast);
    mediaPanelToast = std::move(toast);
}

// ---- Agent activity ----

void EditorSession::beginAgentActivity(std::optional<std::string> label) {
    if (const auto& task = agentActivityLingerTask_.get()) task->cancel();
    agentActivityLingerTask_.set(nullptr);
    agentActivityLingering_.set(false);
    agentActivityCount_.set(agentActivityCount_.get() + 1);
    agentActivityLabel_.set(std::move(label));
}

void EditorSession::endAgentActivity() {
    if (agentActivityCount_.get() > 0) agentActivityCount_.set(agentActivityCount_.get() - 1);
    if (agentActivityCount_.get() == 0) startAgentActivityLinger();
}

void EditorSession::startAgentActivityLinger() {
    agentActivityLingering_.set(true);
    if (const auto& task = agentActivityLingerTask_.get()) task->cancel();
    auto task = std::make_shared<PendingTask>();
    std::weak_ptr<EditingSession*> alive = lifetime();
    runOnMainThreadAfter(kAgentActivityLingerSeconds, [this, alive, task] {
        if (task->isCancelled() || alive.expired() || agentActivityCount_.get() != 0) return;
        agentActivityLingering_.set(false);
        agentActivityLabel_.set(std::nullopt);
    });
    agentActivityLingerTask_.set(std::move(task));
}

int64_t EditorSession::agentActivityCount() const { return agentActivityCount_.get(); }
const std::optional<std::string>& EditorSession::agentActivityLabel() const { return agentActivityLabel_.get(); }
bool EditorSession::agentActivityLingering() const { return agentActivityLingering_.get(); }

} // namespace klavora::editor
