#include "KlavoraEditor/core/model/EditingSession.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/ClipNormalisation.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace klavora::editor {

namespace {

bool playheadWithin(const Clip& clip, int64_t playhead) {
    return playhead >= clip.startFrame && playhead < clip.startFrame + clip.durationFrames;
}

// A key at the playhead; an existing key there keeps its interpolation.
template <class V>
void keyAtPlayhead(KeyframeSeries<V>& series, const Clip& clip, int64_t playhead, const V& value) {
    const int64_t local = playhead - clip.startFrame;
    const auto* existing = series.keyAt(local);
    series.upsert(Keyframe<V>{local, value, existing ? existing->interpolationOut : Interpolation::smooth});
}

template <class V>
bool hasKeys(const std::optional<KeyframeSeries<V>>& series) {
    return series && !series->empty();
}

} // namespace

SessionChange::SessionChange(EditingSession& session, SessionProperty property) : session_(session), property_(property) {
    session_.willChange(property_);
}

SessionChange::~SessionChange() { session_.didChange(property_); }

EditingSession::EditingSession() : lifetime_(std::make_shared<EditingSession*>(this)) {}

EditingSession::~EditingSession() {
    lifetime_.reset();
    if (auto manager = undoManager.lock()) manager->removeAllActions(this);
}

std::size_t EditingSession::activeTimelineIndex() const {
    if (timelines.empty()) throw std::logic_error("the editing session holds no timeline");
    for (std::size_t i = 0; i < timelines.size(); ++i) {
        if (timelines[i].id == activeTimelineId) return i;
    }
    return 0;
}

Timeline& EditingSession::activeTimeline() { return timelines[activeTimelineIndex()]; }
const Timeline& EditingSession::activeTimeline() const { return timelines[activeTimelineIndex()]; }

std::optional<ClipLocation> EditingSession::clipLocation(std::string_view clipId) const {
    return clipLocationInTimeline(clipId, activeTimeline());
}

const Clip* EditingSession::findClip(std::string_view clipId) const {
    auto location = clipLocation(clipId);
    if (!location) return nullptr;
    return &activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
}

void EditingSession::applyTextStyle(Clip& clip, double /*canvasWidth*/, double /*canvasHeight*/) const {
    EditorLog::warning("text", "fitting the frame of " + clip.id + " to its text is not built yet; the frame keeps its size");
}

std::optional<std::vector<Timeline>> EditingSession::reconcileAudioCrossfades(const std::vector<Timeline>& /*before*/,
                                                                              const std::vector<Timeline>& after) {
    std::vector<Timeline> corrected = after;
    bool changed = false;
    for (Timeline& timeline : corrected) {
        for (Track& track : timeline.tracks) {
            for (Clip& clip : track.clips) {
                if (clip.audioCrossfadeFrames <= 0) continue;
                std::int64_t allowed = 0;
                for (const Clip& other : track.clips) {
                    if (&other == &clip) continue;
                    allowed = std::max(allowed, std::min(clip.audioCrossfadeFrames, audioCrossfadeAvailableFrames(other, clip)));
                }
                if (allowed == clip.audioCrossfadeFrames) continue;
                clip.audioCrossfadeFrames = std::max<std::int64_t>(allowed, 0);
                changed = true;
            }
        }
    }
    if (!changed) return std::nullopt;
    return corrected;
}

void EditingSession::writeClipAt(const ClipLocation& location, const Clip& clip) {
    {
        SessionChange change(*this, SessionProperty::timelines);
        activeTimeline().tracks[location.trackIndex].clips[location.clipIndex] = clip;
        bumpRenderRevision();
        bumpProjectRevision();
    }
}

void EditingSession::bumpProjectRevision() {
    if (!revisionTrackingEnabled) return;
    SessionChange change(*this, SessionProperty::projectRevision);
    ++projectRevision;
}

void EditingSession::bumpRenderRevision() {
    SessionChange change(*this, SessionProperty::timelineRenderRevision);
    ++timelineRenderRevision;
}

void EditingSession::setActiveTimelineId(const std::string& id) {
    if (activeTimelineId == id) return;
    SessionChange change(*this, SessionProperty::activeTimelineId);
    activeTimelineId = id;
}

void EditingSession::registerTimelineUndo(std::function<void(EditingSession&)> handler) {
    auto manager = undoManager.lock();
    if (!manager) return;
    std::string registeredTimeline = activeTimelineId;
    manager->registerUndo(this, [this, registeredTimeline, handler = std::move(handler)] {
        if (activeTimelineId != registeredTimeline &&
            std::any_of(timelines.begin(), timelines.end(),
                        [&](const Timeline& t) { return t.id == registeredTimeline; })) {
            setActiveTimelineId(registeredTimeline);
        }
        handler(*this);
    });
}

void EditingSession::setUndoActionName(const std::string& name) {
    if (auto manager = undoManager.lock()) manager->setActionName(name);
}

bool EditingSession::isUndoRegistrationEnabled() const {
    auto manager = undoManager.lock();
    return !manager || manager->isUndoRegistrationEnabled();
}

void EditingSession::refreshPlaybackAfterEdit(bool immediate) {
    if (!isUndoRegistrationEnabled()) return;
    refreshPlayback(immediate);
}

void EditingSession::registerTimelinesRestore(std::vector<Timeline> restore, std::string actionName) {
    registerTimelineUndo([restore = std::move(restore), actionName](EditingSession& session) {
        std::vector<Timeline> current = session.timelines;
        {
            SessionChange change(session, SessionProperty::timelines);
            session.timelines = restore;
            session.bumpRenderRevision();
            session.bumpProjectRevision();
        }
        session.registerTimelinesRestore(std::move(current), actionName);
        session.setUndoActionName(actionName);
        session.refreshPlaybackAfterEdit(true);
    });
}

void EditingSession::applyClipMutation(const std::string& actionName, bool refresh, bool grouping,
                                       const std::function<void()>& body) {
    const std::vector<Timeline> before = timelines;
    auto manager = undoManager.lock();
    if (manager) manager->disableUndoRegistration();
    ++timelineSwapDepth;
    try {
        body();
        if (timelineSwapDepth == 1) {
            if (auto corrected = reconcileAudioCrossfades(before, timelines)) {
                SessionChange change(*this, SessionProperty::timelines);
                timelines = std::move(*corrected);
            }
        }
    } catch (...) {
        // A half-applied edit could not be undone: put the timelines back as they were.
        --timelineSwapDepth;
        if (manager) manager->enableUndoRegistration();
        {
            SessionChange change(*this, SessionProperty::timelines);
            timelines = before;
        }
        bumpRenderRevision();
        throw;
    }
    --timelineSwapDepth;
    if (manager) manager->enableUndoRegistration();
    if (timelines == before || !isUndoRegistrationEnabled()) return;
    if (manager && grouping) manager->beginUndoGrouping();
    registerTimelinesRestore(before, actionName);
    if (manager && grouping) manager->endUndoGrouping();
    setUndoActionName(actionName);
    if (refresh) refreshPlaybackAfterEdit(true);
}

void EditingSession::sortClipsOfActiveTrack(std::size_t trackIndex) {
    auto& tracks = activeTimeline().tracks;
    if (trackIndex >= tracks.size()) return;
    SessionChange change(*this, SessionProperty::timelines);
    auto& clips = tracks[trackIndex].clips;
    std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
    bumpRenderRevision();
}

void EditingSession::pruneEmptyTracks() {
    auto& tracks = activeTimeline().tracks;
    if (std::none_of(tracks.begin(), tracks.end(), [](const Track& t) { return t.clips.empty(); })) return;
    {
        SessionChange change(*this, SessionProperty::timelines);
        std::erase_if(tracks, [](const Track& t) { return t.clips.empty(); });
    }
    bumpRenderRevision();
    bumpProjectRevision();
}

void EditingSession::mutateClips(const std::set<std::string>& clipIds, bool pruneEmpty) {
    applyClipMutation("Delete Clips", true, false, [&] {
        bool removed = false;
        {
            SessionChange change(*this, SessionProperty::timelines);
            for (Track& track : activeTimeline().tracks) {
                removed |= std::erase_if(track.clips, [&](const Clip& c) { return clipIds.count(c.id) > 0; }) > 0;
            }
        }
        if (removed) {
            bumpRenderRevision();
            bumpProjectRevision();
        }
        if (pruneEmpty) pruneEmptyTracks();
    });
}

std::optional<std::pair<Clip, Clip>> splitClipAtFrame(const Clip& original, int64_t frame) {
    if (frame <= original.startFrame || frame >= original.startFrame + original.durationFrames) return std::nullopt;
    Clip left = original;
    Clip right = original;
    right.id = makeUuidString();
    const int64_t leftFrames = frame - original.startFrame;
    const int64_t sourceFrames = original.sourceFrameCount();
    const auto leftSource = static_cast<int64_t>(std::llround(original.sourceFrameAt(frame))) - original.trimStartFrame;

    left.durationFrames = leftFrames;
    left.trimEndFrame = original.trimEndFrame + std::max<int64_t>(sourceFrames - leftSource, 0);
    left.fadeOutFrames = 0;
    if (auto retimed = original.retimedTrim(left.trimStartFrame, left.trimEndFrame); retimed && original.speedCurve) {
        left.speed = retimed->speed;
        left.speedCurve = retimed->speedCurve;
    }
    limitClipAnimationToDuration(left);
    left.wordTimings = limitWordCues(original.wordTimings, 0, leftFrames);
    clampClipFades(left);

    right.startFrame = frame;
    right.durationFrames = original.durationFrames - leftFrames;
    right.trimStartFrame = original.trimStartFrame + leftSource;
    right.fadeInFrames = 0;
    right.incomingTransition.reset();
    if (auto retimed = original.retimedTrim(right.trimStartFrame, right.trimEndFrame); retimed && original.speedCurve) {
        right.speed = retimed->speed;
        right.speedCurve = retimed->speedCurve;
    }
    dropClipAnimationHead(right, leftFrames);
    limitClipAnimationToDuration(right);
    right.wordTimings = limitWordCues(original.wordTimings, leftFrames, right.durationFrames);
    clampClipFades(right);
    return std::make_pair(std::move(left), std::move(right));
}

std::vector<std::string> EditingSession::bladeClip(const std::string& clipId, int64_t frame) {
    auto location = clipLocation(clipId);
    if (!location) return {};
    auto pieces = splitClipAtFrame(activeTimeline().tracks[location->trackIndex].clips[location->clipIndex], frame);
    if (!pieces) return {};
    const auto& [left, right] = *pieces;
    applyClipMutation("Blade", true, false, [&] {
        auto at = clipLocation(clipId);
        if (!at) return;
        {
            SessionChange change(*this, SessionProperty::timelines);
            auto& clips = activeTimeline().tracks[at->trackIndex].clips;
            clips[at->clipIndex] = left;
            clips.insert(clips.begin() + static_cast<std::ptrdiff_t>(at->clipIndex) + 1, right);
        }
        bumpRenderRevision();
        bumpProjectRevision();
    });
    return {left.id, right.id};
}

void EditingSession::insertAssetClips(const std::vector<PlacementAsset>& assets, std::size_t trackIndex,
                                      int64_t startFrame, bool linkAudio,
                                      std::optional<std::size_t> linkedAudioTrackIndex,
                                      const SourceRanges& sourceRanges) {
    auto& tracks = activeTimeline().tracks;
    if (trackIndex >= tracks.size()) return;
    const double fps = static_cast<double>(activeTimeline().fps);
    const bool videoTrack = tracks[trackIndex].type == MediaKind::video;
    const bool audioTrackValid = linkedAudioTrackIndex && *linkedAudioTrackIndex < tracks.size() &&
                                 tracks[*linkedAudioTrackIndex].type == MediaKind::audio;
    int64_t frame = startFrame;
    SessionChange change(*this, SessionProperty::timelines);
    for (const PlacementAsset& asset : assets) {
        auto range = sourceRanges.find(asset.id);
        const double seconds = range != sourceRanges.end() ? range->second.end - range->second.start : asset.duration;
        Clip clip;
        clip.id = makeUuidString();
        clip.mediaRef = asset.id;
        clip.mediaType = asset.type;
        clip.sourceClipType = asset.type;
        clip.startFrame = frame;
        clip.durationFrames = std::max<int64_t>(framesForSeconds(fps, seconds), 1);
        if (range != sourceRanges.end()) clip.trimStartFrame = std::max<int64_t>(framesForSeconds(fps, range->second.start), 0);
        const bool withAudio = linkAudio && videoTrack && audioTrackValid && asset.hasAudio &&
                               (asset.type == MediaKind::video || asset.type == MediaKind::sequence);
        if (withAudio) {
            clip.linkGroupId = makeUuidString();
            Clip audio = clip;
            audio.id = makeUuidString();
            audio.mediaType = MediaKind::audio;
            tracks[*linkedAudioTrackIndex].clips.push_back(audio);
        }
        frame += clip.durationFrames;
        tracks[trackIndex].clips.push_back(std::move(clip));
    }
    bumpRenderRevision();
    bumpProjectRevision();
}

void EditingSession::setOpacityKeyed(Clip& clip, double opacity) const {
    if (!hasKeys(clip.opacityTrack)) {
        clip.opacity = opacity;
    } else if (playheadWithin(clip, playheadFrame)) {
        keyAtPlayhead(*clip.opacityTrack, clip, playheadFrame, opacity);
    }
}

void EditingSession::setRotationKeyed(Clip& clip, double degrees) const {
    if (!hasKeys(clip.rotationTrack)) {
        clip.transform.rotation = degrees;
    } else if (playheadWithin(clip, playheadFrame)) {
        keyAtPlayhead(*clip.rotationTrack, clip, playheadFrame, degrees);
    }
}

void EditingSession::setVolumeDecibelsKeyed(Clip& clip, double decibels) const {
    if (!hasKeys(clip.volumeTrack) || !playheadWithin(clip, playheadFrame)) {
        clip.volume = gainForDecibels(decibels);
    } else {
        keyAtPlayhead(*clip.volumeTrack, clip, playheadFrame, decibels);
    }
}

void EditingSession::setScaleWidthKeyed(Clip& clip, double width) const {
    double ratio = clipAspectRelativeToCanvas(clip).value_or(1.0);
    if (!(std::isfinite(ratio) && ratio > 0)) ratio = 1;
    const double height = width / ratio;
    if (!hasKeys(clip.scaleTrack)) {
        clip.transform.width = width;
        clip.transform.height = height;
    } else if (playheadWithin(clip, playheadFrame)) {
        keyAtPlayhead(*clip.scaleTrack, clip, playheadFrame, AxisPair{width, height});
    }
}

void EditingSession::setCropKeyed(Clip& clip, double left, double top, double right, double bottom) const {
    const Crop crop{left, top, right, bottom};
    if (!hasKeys(clip.cropTrack)) {
        clip.crop = crop;
    } else if (playheadWithin(clip, playheadFrame)) {
        keyAtPlayhead(*clip.cropTrack, clip, playheadFrame, crop);
    }
}

void EditingSession::setTransformKeyed(Clip& clip, double centerX, double centerY, double width, double height,
                                       double rotation) const {
    const bool within = playheadWithin(clip, playheadFrame);
    if (hasKeys(clip.positionTrack)) {
        if (within) keyAtPlayhead(*clip.positionTrack, clip, playheadFrame, AxisPair{centerX - width / 2, centerY - height / 2});
    } else {
        clip.transform.centerX = centerX;
        clip.transform.centerY = centerY;
    }
    if (hasKeys(clip.scaleTrack)) {
        if (within) keyAtPlayhead(*clip.scaleTrack, clip, playheadFrame, AxisPair{width, height});
    } else {
        clip.transform.width = width;
        clip.transform.height = height;
    }
    if (hasKeys(clip.rotationTrack)) {
        if (within) keyAtPlayhead(*clip.rotationTrack, clip, playheadFrame, rotation);
    } else {
        clip.transform.rotation = rotation;
    }
}

void EditingSession::showWarningToast(const std::string& message) {
    {
        SessionChange change(*this, SessionProperty::mediaPanelToast);
        mediaPanelToast = LibraryToast{LibraryToast::Kind::warning, message};
    }
    beep();
}

} // namespace klavora::editor
