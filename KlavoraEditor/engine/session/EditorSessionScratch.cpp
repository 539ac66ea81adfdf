// Trial edits away from the live project (agent recipes, recording imports, shot takes): a separate
// session carrying the project's timelines, library and media state, and the landing of a finished
// timeline set as one undo step. Also the timeline's zoom and the stepping between edit points.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <set>

namespace klavora::editor {

namespace {

constexpr double kFallbackFitScale = 0.1;
constexpr double kFitMargin = 100;
constexpr double kFitSlack = 1.2;
constexpr double kSmallestZoom = 0.00005;
constexpr double kLargestZoom = 80;
constexpr double kZoomStep = 1.5;

} // namespace

std::shared_ptr<LibraryAsset> EditorSession::copyLibraryAsset(const LibraryAsset& asset) {
    auto copy = std::make_shared<LibraryAsset>(asset);
    copy->thumbnailPNG.reset();
    copy->onRenderIdentityChange = nullptr;
    return copy;
}

std::unique_ptr<EditorSession> EditorSession::makeScratchCopy() const {
    // Its own defaults: trial edits must not write the user's view settings.
    auto scratch = std::make_unique<EditorSession>(false, std::make_shared<MemoryUserDefaults>(), backends());
    scratch->scheduler = scheduler;
    scratch->assignTimelines(timelines);
    scratch->assignActiveTimelineId(activeTimelineId);
    scratch->assignOpenTimelineIds(openTimelineIds);
    scratch->assignMediaManifest(mediaManifest);
    scratch->assignGenerationLog(generationLog);
    scratch->assignShotCatalog(shotCatalog);
    scratch->minimumProjectFormat = minimumProjectFormat;
    scratch->pendingReplacements.set(pendingReplacements());
    scratch->setOfflineMediaRefs(offlineMediaRefs());
    scratch->setMissingMediaRefs(missingMediaRefSet());
    scratch->setUnprocessableMediaRefs(unprocessableMediaRefs());
    scratch->unreadableMediaRefs.set(unreadableMediaRefs());
    scratch->unreadableImports.set(unreadableImports());
    scratch->agentSizedTimelineIds = agentSizedTimelineIds;
    AssetList assets;
    for (const auto& asset : libraryAssets()) {
        if (asset) assets.push_back(copyLibraryAsset(*asset));
    }
    scratch->setMediaAssets(std::move(assets));
    scratch->mediaFactsProbe = mediaFactsProbe;
    scratch->textMeasurer = textMeasurer;
    return scratch;
}

void EditorSession::applyTimelines(const std::vector<Timeline>& next, const std::string& actionName) {
    if (next == timelines) return;
    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    std::vector<Timeline> previous = timelines;
    assignTimelines(next);
    if (manager) {
        registerTimelineUndo([previous = std::move(previous), next, actionName](EditingSession& session) {
            static_cast<EditorSession&>(session).restoreTimelinesForUndo(previous, next, actionName);
        });
        setUndoActionName(actionName);
        manager->endUndoGrouping();
    }
    refreshPlaybackAfterEdit(true);
}

void EditorSession::restoreTimelinesForUndo(const std::vector<Timeline>& restore, const std::vector<Timeline>& other,
                                            const std::string& actionName) {
    if (restore != timelines) assignTimelines(restore);
    refreshPlaybackAfterEdit(true);
    registerTimelineUndo([restore, other, actionName](EditingSession& session) {
        static_cast<EditorSession&>(session).restoreTimelinesForUndo(other, restore, actionName);
    });
    setUndoActionName(actionName);
}

// ---- Zoom and edit points ----

double EditorSession::fitZoomScale() const {
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    if (end <= 0 || timelineVisibleWidth() <= 0) return kFallbackFitScale;
    const double width = timelineVisibleWidth() - kFitMargin;
    if (width <= 0) return kFallbackFitScale;
    return std::min(std::max(width / (static_cast<double>(end) * kFitSlack), kSmallestZoom), kLargestZoom);
}

void EditorSession::zoomOut() { zoomScale.set(std::min(std::max(fitZoomScale(), zoomScale() / kZoomStep), kLargestZoom)); }

void EditorSession::zoomIn() { zoomScale.set(std::min(std::max(fitZoomScale(), zoomScale() * kZoomStep), kLargestZoom)); }

void EditorSession::zoomToFit() {
    zoomScale.set(fitZoomScale());
    timelineScrollRestoreX.set(0.0);
}

std::vector<int64_t> EditorSession::timelineEditPoints(const Timeline& timeline) {
    std::set<int64_t> points = {0, timelineEndFrame(timeline.tracks)};
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            points.insert(clip.startFrame);
            points.insert(clip.startFrame + clip.durationFrames);
        }
    }
    return {points.begin(), points.end()};
}

void EditorSession::goToNextEditPoint() {
    const auto points = timelineEditPoints(activeTimeline());
    auto next = std::upper_bound(points.begin(), points.end(), currentFrame());
    if (next != points.end()) seekFromSkimmer(*next);
}

void EditorSession::goToPreviousEditPoint() {
    const auto points = timelineEditPoints(activeTimeline());
    auto next = std::lower_bound(points.begin(), points.end(), currentFrame());
    if (next != points.begin()) seekFromSkimmer(*std::prev(next));
}

} // namespace klavora::editor
