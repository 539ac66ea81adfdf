// Playback after edits (an immediate refresh, and a debounced rebuild for bursts of small
// changes), the two playheads, the timeline skimmer and play/pause requests.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {

namespace {

int64_t clampToLength(int64_t frame, int64_t length) { return std::clamp<int64_t>(frame, 0, std::max<int64_t>(length, 0)); }

// Interactive seeks move only the viewer's mirror of a playhead; a seek to the playhead's own frame
// re-mirrors it; any other seek sets the playhead, whose setter mirrors it.
template <class SetPlayhead>
void movePlayhead(int64_t frame, SeekStyle style, int64_t playhead, int64_t& mirror, ObservationRegistry& registry,
                  std::string_view mirrorName, SetPlayhead&& setPlayhead) {
    if (style != SeekStyle::interactive && frame != playhead) {
        setPlayhead(frame);
        return;
    }
    const int64_t mirrored = style == SeekStyle::interactive ? frame : playhead;
    if (mirror == mirrored) return;
    ObservedMutation mutation(registry, mirrorName);
    mirror = mirrored;
}

} // namespace

void EditorSession::setPlaybackEngine(std::shared_ptr<PlaybackEngine> engine) {
    playbackEngine = std::move(engine);
    hasPlaybackEngine = playbackEngine != nullptr;
}

void EditorSession::refreshPlayback(bool rebuildVideoCompositionNow) {
    if (const auto& pending = pendingRebuildTask()) {
        pending->cancel();
        pendingRebuildTask.set(nullptr);
    }
    if (!playbackEngine) return;
    if (isPlaying()) playbackEngine->pause();
    if (rebuildVideoCompositionNow) playbackEngine->makeVideoComposition();
    playbackEngine->rebuild();
}

void EditorSession::schedulePlaybackRebuild(double delaySeconds) {
    if (const auto& pending = pendingRebuildTask()) pending->cancel();
    auto task = std::make_shared<PendingTask>();
    pendingRebuildTask.set(task);
    std::weak_ptr<EditingSession*> alive = lifetime();
    runOnMainThreadAfter(delaySeconds, [this, alive, task] {
        if (task->isCancelled() || alive.expired()) return;
        if (pendingRebuildTask()) pendingRebuildTask.set(nullptr);
        if (!playbackEngine) return;
        if (isPlaying()) playbackEngine->pause();
        playbackEngine->rebuild();
    });
}

void EditorSession::makeVideoComposition() {
    if (playbackEngine) playbackEngine->makeVideoComposition();
}

void EditorSession::seekFromSkimmer(int64_t frame, SeekStyle style) {
    isTimelineSkimmerPreviewActive = false;
    const int64_t clamped = clampToLength(frame, timelineEndFrame(activeTimeline().tracks));
    movePlayhead(clamped, style, currentFrame(), playheadState_.timelineFrame, playheadObservation, "timelineFrame",
                 [this](int64_t f) { setCurrentFrame(f); });
    if (playbackEngine) playbackEngine->seek(clamped, style);
}

void EditorSession::setCurrentFrameClamped(int64_t frame, SeekStyle style) {
    const int64_t clamped = clampToLength(frame, activePreviewFrameCount());
    movePlayhead(clamped, style, sourcePlayheadFrame(), playheadState_.sourceFrame, playheadObservation, "sourceFrame",
                 [this](int64_t f) { setSourcePlayheadFrame(f); });
    if (playbackEngine) playbackEngine->seek(clamped, style);
}

void EditorSession::stepFrames(int64_t delta, SeekStyle style) {
    if (activePreviewTab()) {
        setCurrentFrameClamped(sourcePlayheadFrame() + delta, style);
    } else {
        seekFromSkimmer(currentFrame() + delta, style);
    }
}

void EditorSession::beginTimelineSkimmerPreview(int64_t frame) {
    const int64_t length = timelineEndFrame(activeTimeline().tracks);
    if (activePreviewTab() || isPlaying() || length < 1) return;
    isTimelineSkimmerPreviewActive = true;
    if (playbackEngine) playbackEngine->previewTimelineFrame(clampToLength(frame, length));
}

void EditorSession::endTimelineSkimmerPreview() {
    if (!isTimelineSkimmerPreviewActive) return;
    isTimelineSkimmerPreviewActive = false;
    if (activePreviewTab() || isPlaying() || !playbackEngine) return;
    playbackEngine->seek(playheadState_.timelineFrame, SeekStyle::precise);
}

void EditorSession::setPlaybackState(PlaybackStateChange change) {
    if (change == PlaybackStateChange::play || change == PlaybackStateChange::resume) endTimelineSkimmerPreview();
    if (playbackEngine) {
        switch (change) {
        case PlaybackStateChange::toggle: playbackEngine->togglePlayPause(); break;
        case PlaybackStateChange::play: playbackEngine->play(); break;
        case PlaybackStateChange::pause: playbackEngine->pause(); break;
        case PlaybackStateChange::resume: playbackEngine->resume(); break;
        }
        return;
    }
    switch (change) {
    case PlaybackStateChange::toggle: isPlaying.edit([](bool& playing) { playing = !playing; }); break;
    case PlaybackStateChange::play:
    case PlaybackStateChange::resume: isPlaying.set(true); break;
    case PlaybackStateChange::pause: isPlaying.set(false); break;
    }
}

void EditorSession::stopPlayback() {
    if (playbackEngine) {
        playbackEngine->stop();
    } else {
        isPlaying.set(false);
    }
}

} // namespace klavora::editor
