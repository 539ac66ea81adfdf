// Edge trims (nothing changes until the release, then one plain or rippling step) and the handles
// drawn on a clip: fades, volume keyframes and the incoming transition's length, which edit the clip
// live and are named for Undo at the release or put back on Escape.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/EdgeRippleTrim.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace klavora::editor {

namespace {

constexpr double kMinimumRate = 0.0001;
constexpr double kLowestLevel = -60;
constexpr double kHighestLevel = 15;

int64_t roundAway(double value) { return static_cast<int64_t>(std::llround(value)); }

}  // namespace

const Clip* SequenceInputController::gestureClip(const SequencerDrag::GestureTarget& target) const {
    const auto& tracks = session().activeTimeline().tracks;
    if (target.trackIndex < 0 || target.trackIndex >= static_cast<int64_t>(tracks.size())) return nullptr;
    for (const Clip& clip : tracks[static_cast<std::size_t>(target.trackIndex)].clips)
        if (clip.id == target.clipId) return &clip;
    return nullptr;
}

// ---- Trims ----

SequencerDrag::EdgeTrimDrag SequenceInputController::beginTrim(const Clip& clip, int64_t lane, int64_t grabFrame,
                                                               bool ripple) const {
    SequencerDrag::EdgeTrimDrag trim;
    trim.clipId = clip.id;
    trim.trackIndex = lane;
    trim.originalTrimStart = clip.trimStartFrame;
    trim.originalTrimEnd = clip.trimEndFrame;
    if (clip.sourceClipType == MediaKind::sequence) {
        const auto& timelines = session().timelines;
        const auto nested =
            std::find_if(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == clip.mediaRef; });
        if (nested != timelines.end())
            trim.originalTrimEnd =
                std::max<int64_t>(timelineEndFrame(nested->tracks) - clip.trimStartFrame - clip.durationFrames, 0);
    }
    trim.originalStartFrame = clip.startFrame;
    trim.originalDuration = clip.durationFrames;
    trim.hasNoSourceMedia = clip.mediaType == MediaKind::image || clip.mediaType == MediaKind::text;
    trim.speed = std::max(clip.speed, kMinimumRate);
    trim.headRate = std::max(clip.speedCurve ? clip.speedCurve->speedAt(0) : clip.speed, kMinimumRate);
    trim.tailRate = std::max(clip.speedCurve ? clip.speedCurve->speedAt(1) : clip.speed, kMinimumRate);
    trim.propagateToLinked = true;  // a press with Option never starts a trim
    trim.isRipple = ripple;
    trim.grabFrame = grabFrame;
    return trim;
}

void SequenceInputController::updateTrim(bool head, SequencerDrag::EdgeTrimDrag& trim, int64_t pointerFrame,
                                         const TimelineMath& geometry) {
    const int64_t moved = pointerFrame - trim.grabFrame;
    if (head) {
        int64_t proposed = trim.originalStartFrame + moved;
        if (const auto snapped = snapDrag(proposed, {0}, {trim.clipId}, trim.originalStartFrame, geometry))
            proposed = snapped->frame;
        const int64_t lower = trim.hasNoSourceMedia
                                  ? -trim.originalStartFrame
                                  : -roundAway(static_cast<double>(trim.originalTrimStart) / trim.headRate);
        trim.deltaFrames = std::min(std::max(proposed - trim.originalStartFrame, lower), trim.originalDuration - 1);
        return;
    }
    const int64_t end = trim.originalStartFrame + trim.originalDuration;
    int64_t proposed = std::max(trim.originalStartFrame + 1, end + moved);
    if (const auto snapped = snapDrag(proposed, {0}, {trim.clipId}, end, geometry)) proposed = snapped->frame;
    int64_t delta = std::max(proposed - end, 1 - trim.originalDuration);
    if (!trim.hasNoSourceMedia)
        delta = std::min(delta, roundAway(static_cast<double>(trim.originalTrimEnd) / trim.tailRate));
    trim.deltaFrames = delta;
}

void SequenceInputController::commitTrim(bool head, const SequencerDrag::EdgeTrimDrag& trim) {
    if (trim.deltaFrames == 0) return;
    EditorSession& s = session();
    if (!trim.isRipple) {
        s.trimWithLinkedClips(trim.clipId, head ? TrimSide::left : TrimSide::right, trim.deltaFrames,
                              trim.propagateToLinked);
        return;
    }
    const bool trailing = !head;
    const auto plan = planEdgeRipple(s, trim.clipId, trailing, trim.deltaFrames, trim.propagateToLinked);
    if (!plan) return;
    s.applyClipMutation("Ripple Trim", true, false, [&] { applyEdgeRipple(s, *plan, trailing); });
}

// ---- Fades ----

void SequenceInputController::updateFade(SequencerDrag::FadeHandleDrag& fade, int64_t pointerFrame) {
    const Clip* clip = gestureClip(fade.target);
    if (!clip) return;
    const int64_t moved = pointerFrame - fade.grabFrame;
    const bool left = fade.edge == FadeSide::left;
    const int64_t proposed = left ? fade.value.original + moved : fade.value.original - moved;
    const int64_t other = left ? clip->fadeOutFrames : clip->fadeInFrames;
    const int64_t length = std::clamp<int64_t>(proposed, 0, std::max<int64_t>(0, clip->durationFrames - other));
    if (length == fade.value.current) return;
    EditorSession& s = session();
    const auto updated = ClipProperty::editLiveFade(s, fade.target.clipId, fade.edge, length);
    ClipProperty::refreshPlayback(s, updated, false);
    fade.value.current = length;
}

// ---- The incoming transition's length ----

void SequenceInputController::updateTransition(SequencerDrag::TransitionDurationDrag& transition,
                                               int64_t pointerFrame) {
    const Clip* clip = gestureClip(transition.target);
    if (!clip || !clip->incomingTransition) return;
    const int64_t length = std::clamp<int64_t>(pointerFrame + transition.value.original - transition.grabFrame, 1,
                                               std::max<int64_t>(clip->durationFrames, 1));
    if (length == transition.value.current) return;
    EditorSession& s = session();
    const auto updated = ClipProperty::editLiveTransitionLength(s, transition.target.clipId, length);
    ClipProperty::refreshPlayback(s, updated, true);
    transition.value.current = length;
}

void SequenceInputController::commitTransition(const SequencerDrag::TransitionDurationDrag& transition) {
    const int64_t length = transition.value.current;
    session().commitClipMutation(transition.target.clipId, "Set Transition Duration", [length](Clip& clip) {
        if (clip.incomingTransition) clip.incomingTransition->durationFrames = length;
    });
}

// ---- Volume keyframes ----

void SequenceInputController::updateVolumeKeyframe(SequencerDrag::VolumeKeyframeDrag& key, QPointF p,
                                                   int64_t pointerFrame, const TimelineMath& geometry) {
    const Clip* clip = gestureClip(key.target);
    if (!clip || !clip->volumeTrack) return;
    const auto& keys = clip->volumeTrack->keyframes;
    const int64_t currentRelative = key.value.current.frame - clip->startFrame;
    const auto at = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.frame == currentRelative; });
    if (at == keys.end()) return;
    int64_t lowest = 0;
    int64_t highest = clip->durationFrames;
    if (at != keys.begin()) lowest = std::max(lowest, std::prev(at)->frame + 1);
    if (std::next(at) != keys.end()) highest = std::min(highest, std::next(at)->frame - 1);
    const int64_t relative = std::clamp(pointerFrame + key.value.original.frame - key.grabFrame - clip->startFrame,
                                        lowest, std::max(lowest, highest));
    const SequenceCardAnatomy anatomy(geometry.clipRect(*clip, key.target.trackIndex));
    const double level = std::clamp(anatomy.decibelsAtY(p.y()), kLowestLevel, kHighestLevel);
    const SequencerDrag::VolumePosition next{clip->startFrame + relative, level};
    if (next == key.value.current) return;
    EditorSession& s = session();
    const auto updated =
        ClipProperty::editLiveVolumeKeyframeMove(s, key.target.clipId, key.value.current.frame, next.frame, level);
    ClipProperty::refreshPlayback(s, updated, false);
    key.value.current = next;
}

bool SequenceInputController::addVolumeKeyframe(const Clip& clip, QRectF rect, QPointF p) {
    const SequenceCardAnatomy anatomy(rect);
    if (clip.durationFrames <= 0 || !anatomy.showsVolumeLine() || !anatomy.well.contains(p)) return false;
    const double framesWide = rect.width() / static_cast<double>(clip.durationFrames);
    const int64_t frame =
        std::clamp<int64_t>(std::llround((p.x() - rect.left()) / framesWide), 0, clip.durationFrames);
    const double level = std::clamp(anatomy.decibelsAtY(p.y()), kLowestLevel, kHighestLevel);
    session().commitClipMutation(clip.id, "Add Keyframe", [&](Clip& edited) {
        if (!edited.volumeTrack) edited.volumeTrack = ScalarSeries{};
        auto& keys = edited.volumeTrack->keyframes;
        const auto at = std::lower_bound(keys.begin(), keys.end(), frame,
                                         [](const auto& k, int64_t f) { return k.frame < f; });
        const Keyframe<double> added{frame, level, Interpolation::smooth};
        if (at != keys.end() && at->frame == frame) *at = added;
        else keys.insert(at, added);
    });
    redraw();
    return true;
}

}  // namespace klavora::editor
