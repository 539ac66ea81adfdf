// The controller's core: what a press hits and which gesture it starts, the click selection, the
// movement dispatch, and the release and Escape dispatch. The gestures' own work lives in the
// files beside this one (moves, trims and handles, snapping and the razor, rubber band and ranges,
// scrubbing and zoom, hover).

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

bool containsHalfOpen(QRectF rect, QPointF p) {
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

}  // namespace

SequenceInputController::SequenceInputController(SequenceSurfacePort& view) : view_(view) {}

SequenceInputController::~SequenceInputController() = default;

EditorSession& SequenceInputController::session() const { return view_.session(); }

SequenceInputController::PointerEvent SequenceInputController::read(const QMouseEvent& event) {
    PointerEvent e;
    e.point = event.position();
    e.windowPoint = event.scenePosition();
    const Qt::KeyboardModifiers m = event.modifiers();
    // Option is Alt, Command is Ctrl and Control is Meta on this system.
    e.shift = m.testFlag(Qt::ShiftModifier);
    e.option = m.testFlag(Qt::AltModifier);
    e.command = m.testFlag(Qt::ControlModifier);
    e.control = m.testFlag(Qt::MetaModifier);
    e.clickCount = event.type() == QEvent::MouseButtonDblClick ? 2 : 1;
    return e;
}

QPointF SequenceInputController::visibleOrigin() const { return view_.visibleRect().topLeft(); }

bool SequenceInputController::inRulerBand(QPointF p) const {
    const double top = visibleOrigin().y();
    return top <= p.y() && p.y() < top + TimelineMath::kRulerBandHeight;
}

void SequenceInputController::redraw() { view_.redrawAll(); }

void SequenceInputController::setCursor(const QCursor& cursor) {
    if (QWidget* widget = view_.surfaceWidget()) widget->setCursor(cursor);
}

// ---- Hit tests ----

const Clip* SequenceInputController::clipAt(const ClipPosition& position) const {
    const auto& tracks = session().activeTimeline().tracks;
    if (position.lane < 0 || position.lane >= static_cast<int64_t>(tracks.size())) return nullptr;
    const auto& clips = tracks[static_cast<std::size_t>(position.lane)].clips;
    return position.index < clips.size() ? &clips[position.index] : nullptr;
}

std::optional<SequenceInputController::ClipPosition> SequenceInputController::clipHit(
    int64_t lane, QPointF point, const TimelineMath& geometry) const {
    const auto& tracks = session().activeTimeline().tracks;
    if (lane < 0 || lane >= static_cast<int64_t>(tracks.size())) return std::nullopt;
    const auto& clips = tracks[static_cast<std::size_t>(lane)].clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!containsHalfOpen(geometry.clipRect(clips[i], lane), point)) continue;
        // Audio folded into its video clip is drawn as part of it and never hit on its own.
        if (session().attachedAudioIndex().foldedAudioIds.contains(clips[i].id)) return std::nullopt;
        return ClipPosition{lane, i};
    }
    return std::nullopt;
}

SequenceInputController::Zone SequenceInputController::zoneOf(QRectF rect, QPointF p) const {
    const double reach = SequenceCardAnatomy(rect).trimReach;
    const double dx = p.x() - rect.left();
    if (dx <= reach) return Zone::headTrim;
    if (dx >= rect.width() - reach) return Zone::tailTrim;
    return Zone::body;
}

bool SequenceInputController::isHoveredOrSelected(const Clip& clip) const {
    return session().selectedClipIds().contains(clip.id) || view_.hoveredClipId() == clip.id;
}

bool SequenceInputController::transitionHandleHit(const Clip& clip, QRectF rect, QPointF point) const {
    if (!isHoveredOrSelected(clip) || zoneOf(rect, point) != Zone::body) return false;
    if (!clip.incomingTransition || clip.durationFrames <= 0) return false;
    const double end = std::min(rect.width() / static_cast<double>(clip.durationFrames) *
                                    static_cast<double>(clip.incomingTransition->durationFrames),
                                rect.width());
    return containsHalfOpen(QRectF(rect.left() + end - 8, rect.top(), 16, rect.height()), point);
}

std::optional<FadeSide> SequenceInputController::fadeHandleHit(const Clip& clip, QRectF rect, QPointF point) const {
    if (!isHoveredOrSelected(clip)) return std::nullopt;
    const SequenceCardAnatomy anatomy(rect);
    if (rect.width() < 2 * anatomy.trimReach + 14) return std::nullopt;
    const double wellTop = clip.mediaType == MediaKind::audio ? anatomy.volumeBand().top() : anatomy.well.top();
    using End = SequenceCardAnatomy::End;
    const struct {
        FadeSide side;
        double x;
    } handles[] = {{FadeSide::left, anatomy.fadeKneeX(End::head, clip.fadeInFrames, clip.durationFrames)},
                   {FadeSide::right, anatomy.fadeKneeX(End::tail, clip.fadeOutFrames, clip.durationFrames)}};
    for (const auto& handle : handles)
        if (containsHalfOpen(QRectF(handle.x - 7, wellTop - 5, 14, 16), point)) return handle.side;
    return std::nullopt;
}

std::optional<int64_t> SequenceInputController::volumeKeyframeHit(const Clip& clip, QRectF rect,
                                                                  QPointF point) const {
    if (clip.mediaType != MediaKind::audio || !clip.volumeTrack) return std::nullopt;
    const SequenceCardAnatomy anatomy(rect);
    if (!anatomy.showsVolumeLine()) return std::nullopt;
    for (const auto& key : clip.volumeTrack->keyframes) {
        const double x = clip.durationFrames <= 0
                             ? rect.left()
                             : rect.left() + rect.width() / static_cast<double>(clip.durationFrames) *
                                                 static_cast<double>(key.frame);
        const double y = anatomy.volumeY(key.value);
        if (containsHalfOpen(QRectF(x - 8, y - 8, 16, 16), point)) return clip.startFrame + key.frame;
    }
    return std::nullopt;
}

bool SequenceInputController::nearPlayhead(QPointF p, const TimelineMath& geometry) const {
    return std::abs(p.x() - geometry.xForFrame(session().playheadState().timelineFrame)) <= kPlayheadGrabPoints;
}

bool SequenceInputController::isPlainClickTarget(const PointerEvent& e, const TimelineMath& geometry) const {
    if (session().toolMode() != EditTool::pointer || e.anyModifier()) return false;
    const auto lane = static_cast<int64_t>(geometry.laneIndexAt(e.point.y()));
    const auto hit = clipHit(lane, e.point, geometry);
    if (!hit) return true;
    const Clip& clip = *clipAt(*hit);
    const QRectF rect = geometry.clipRect(clip, lane);
    if (zoneOf(rect, e.point) != Zone::body || transitionHandleHit(clip, rect, e.point) ||
        fadeHandleHit(clip, rect, e.point))
        return false;
    return !(clip.mediaType == MediaKind::audio && volumeKeyframeHit(clip, rect, e.point));
}

// ---- Press ----

void SequenceInputController::handleMouseDown(const QMouseEvent& event, const TimelineMath& geometry) {
    openInspectorOnRelease_ = false;
    const PointerEvent e = read(event);
    const QPointF p = e.point;
    if (e.clickCount == 2 && p.y() >= visibleOrigin().y() + TimelineMath::kRulerBandHeight &&
        handleDoubleClick(e, geometry))
        return;
    EditorSession& s = session();
    // A press on the timeline brings the viewer back to it from a library item.
    if (s.activePreviewTab()) s.selectPreviewTab(StageTab::kTimelineTabId);

    if (inRulerBand(p)) {
        view_.setHoveredClip(std::nullopt);
        const int64_t frame = geometry.frameUnder(p.x());
        if (const auto end = rangeEndHit(p.x(), geometry)) grabRangeEnd(*end);
        else if (e.shift) beginRangeMark(frame);
        else beginScrub(frame);
        redraw();
        return;
    }
    if (nearPlayhead(p, geometry) && isPlainClickTarget(e, geometry)) {
        view_.setHoveredClip(std::nullopt);
        beginScrub(s.playheadState().timelineFrame);
        return;
    }
    switch (s.toolMode()) {
    case EditTool::zoom: zoom(e.option ? 2.0 / 3.0 : 1.5, p.x()); return;
    case EditTool::hand:
        view_.setHoveredClip(std::nullopt);
        dragState_ = SequencerDrag::HandPanDrag{e.windowPoint, visibleOrigin()};
        setCursor(Qt::ClosedHandCursor);
        return;
    case EditTool::rangeSelection:
        view_.setHoveredClip(std::nullopt);
        beginRangeMark(geometry.frameUnder(p.x()));
        redraw();
        return;
    case EditTool::pointer:
    case EditTool::razor: break;
    }
    if (s.toolMode() == EditTool::pointer && isPlainClickTarget(e, geometry)) {
        if (const auto frame = geometry.frameAt(p.x(), timelineEndFrame(s.activeTimeline().tracks))) {
            s.seekFromSkimmer(*frame, SeekStyle::precise);
            view_.refreshPlayhead();
        }
    }
    const auto lane = static_cast<int64_t>(geometry.laneIndexAt(p.y()));
    if (s.selectedGap()) s.selectedGap.set(std::nullopt);
    if (s.toolMode() == EditTool::razor) {
        razorPress(p, geometry);
        return;
    }
    if (const auto hit = clipHit(lane, p, geometry)) pressClip(e, *hit, geometry);
    else pressEmptySpace(e, lane, geometry);
    dragSnapMemory_.clear();
    redraw();
}

bool SequenceInputController::handleDoubleClick(const PointerEvent& e, const TimelineMath& geometry) {
    const auto lane = static_cast<int64_t>(geometry.laneIndexAt(e.point.y()));
    const auto hit = clipHit(lane, e.point, geometry);
    if (!hit) return false;
    const Clip clip = *clipAt(*hit);
    EditorSession& s = session();
    if (clip.sourceClipType == MediaKind::sequence) {
        s.switchToTimeline(clip.mediaRef);
        dragState_ = SequencerDrag::idle();
        return true;
    }
    const auto& assets = s.mediaAssetsById();
    const auto asset = assets.find(clip.mediaRef);
    if (asset == assets.end() || !asset->second) return false;
    s.showMediaPreview(*asset->second, 0, true);
    s.mediaPanelRevealAssetId.set(asset->second->id);
    dragState_ = SequencerDrag::idle();
    redraw();
    return true;
}

void SequenceInputController::pressClip(const PointerEvent& e, const ClipPosition& at, const TimelineMath& geometry) {
    openInspectorOnRelease_ = true;
    const Clip clip = *clipAt(at);
    const QRectF rect = geometry.clipRect(clip, at.lane);
    const Zone zone = e.option ? Zone::body : zoneOf(rect, e.point);
    view_.setHoveredClip(clip.id);
    applyClickSelection(clip, e.shift, e.option, zone != Zone::body);

    const int64_t grab = geometry.frameUnder(e.point.x());
    const SequencerDrag::GestureTarget target{clip.id, at.lane};
    const bool audio = clip.mediaType == MediaKind::audio;
    if (transitionHandleHit(clip, rect, e.point)) {
        const int64_t length = clip.incomingTransition ? clip.incomingTransition->durationFrames : 1;
        dragState_ = SequencerDrag::TransitionDurationDrag{target, grab, {length, length}};
    } else if (const auto side = fadeHandleHit(clip, rect, e.point)) {
        const int64_t length = *side == FadeSide::left ? clip.fadeInFrames : clip.fadeOutFrames;
        dragState_ = SequencerDrag::FadeHandleDrag{target, *side, grab, {length, length}};
    } else if (const auto keyFrame = audio ? volumeKeyframeHit(clip, rect, e.point) : std::nullopt) {
        const auto& keys = clip.volumeTrack->keyframes;
        const auto key = std::find_if(keys.begin(), keys.end(),
                                      [&](const auto& k) { return clip.startFrame + k.frame == *keyFrame; });
        const SequencerDrag::VolumePosition position{*keyFrame, key->value};
        dragState_ = SequencerDrag::VolumeKeyframeDrag{target, grab, {position, position}};
    } else if (audio && e.command && addVolumeKeyframe(clip, rect, e.point)) {
        dragState_ = SequencerDrag::idle();
    } else if (zone == Zone::body) {
        dragState_ = beginCarry(clip, at.lane, grab, e.option);
        pinnedClipIds_ = laneKeepingClipIds(*dragState_.as<SequencerDrag::CarryDrag>());
    } else {
        const bool head = zone == Zone::headTrim;
        setCursor(head ? headTrimCursor() : tailTrimCursor());
        auto trim = beginTrim(clip, at.lane, grab, e.shift);
        dragState_ = head ? SequencerDrag::trimLeft(std::move(trim)) : SequencerDrag::trimRight(std::move(trim));
    }
}

void SequenceInputController::applyClickSelection(const Clip& clip, bool shift, bool option, bool inTrimZone) {
    EditorSession& s = session();
    const std::set<std::string> picked =
        option ? s.clipIdsWithAttachedAudio(clip.id)
               : expandByLinkGroups({clip.id}, linkGroupIndex(s.activeTimeline().tracks));
    std::set<std::string> selection = s.selectedClipIds();
    const bool already = selection.contains(clip.id);
    if (shift && inTrimZone) {
        if (!already) s.selectedClipIds.set(picked);
    } else if (shift) {
        for (const std::string& id : picked) {
            if (already) selection.erase(id);
            else selection.insert(id);
        }
        s.selectedClipIds.set(std::move(selection));
    } else if (!already) {
        // Option picks the clip with the audio folded into it, never its other linked clips.
        s.selectedClipIds.set(picked);
    }
}

// ---- Movement ----

void SequenceInputController::handleMouseDragged(const QMouseEvent& event, const TimelineMath& geometry) {
    const PointerEvent e = read(event);
    setSkimmer(std::nullopt);
    if (dragState_.kind() == SequencerDrag::Kind::scrubPlayhead) {
        scrubTo(e.windowPoint);
        return;
    }
    endEdgeScroll();
    const int64_t frame = geometry.frameUnder(e.point.x());
    using Kind = SequencerDrag::Kind;
    switch (dragState_.kind()) {
    case Kind::moveClip: updateCarry(*dragState_.as<SequencerDrag::CarryDrag>(), e, geometry); break;
    case Kind::trimLeft:
    case Kind::trimRight:
        updateTrim(dragState_.kind() == Kind::trimLeft, *dragState_.edgeTrim(), frame, geometry);
        break;
    case Kind::audioVolumeKf:
        updateVolumeKeyframe(*dragState_.as<SequencerDrag::VolumeKeyframeDrag>(), e.point, frame, geometry);
        break;
    case Kind::fadeKnee: updateFade(*dragState_.as<SequencerDrag::FadeHandleDrag>(), frame); break;
    case Kind::transitionDuration:
        updateTransition(*dragState_.as<SequencerDrag::TransitionDurationDrag>(), frame);
        break;
    case Kind::marquee: updateMarquee(*dragState_.as<SequencerDrag::RubberBandDrag>(), e, geometry); return;
    case Kind::timelineRange: updateRange(*dragState_.as<SequencerDrag::RangeMarkDrag>(), frame, geometry); break;
    case Kind::handPan: panTo(e.windowPoint); break;
    case Kind::idle:
    case Kind::scrubPlayhead: break;
    }
    redraw();
}

// ---- Release and Escape ----

void SequenceInputController::handleMouseUp() {
    endEdgeScroll();
    const SequencerDrag drag = dragState_;
    commitDrag(drag);
    finishDrag();
}

void SequenceInputController::commitDrag(const SequencerDrag& drag) {
    EditorSession& s = session();
    using Kind = SequencerDrag::Kind;
    switch (drag.kind()) {
    case Kind::moveClip: commitMove(*drag.as<SequencerDrag::CarryDrag>()); break;
    case Kind::trimLeft:
    case Kind::trimRight: commitTrim(drag.kind() == Kind::trimLeft, *drag.edgeTrim()); break;
    case Kind::audioVolumeKf: {
        const auto& key = *drag.as<SequencerDrag::VolumeKeyframeDrag>();
        if (key.value.current == key.value.original) ClipProperty::revertPreview(s, key.target.clipId);
        else s.commitClipDrag(key.target.clipId, "Move Keyframe");
        break;
    }
    case Kind::fadeKnee: {
        const auto& fade = *drag.as<SequencerDrag::FadeHandleDrag>();
        if (fade.value.current == fade.value.original) ClipProperty::revertPreview(s, fade.target.clipId);
        else
            s.setFade(fade.target.clipId, fade.edge == FadeSide::left ? "Set Fade In" : "Set Fade Out", fade.edge,
                      fade.value.current);
        break;
    }
    case Kind::transitionDuration: {
        const auto& transition = *drag.as<SequencerDrag::TransitionDurationDrag>();
        if (transition.value.current == transition.value.original)
            ClipProperty::revertPreview(s, transition.target.clipId);
        else commitTransition(transition);
        break;
    }
    case Kind::marquee: s.isMarqueeSelecting.set(false); break;
    case Kind::timelineRange: normalizeRange(); break;
    case Kind::handPan: setCursor(Qt::OpenHandCursor); break;
    case Kind::scrubPlayhead: endScrub(); break;
    case Kind::idle: break;
    }
}

void SequenceInputController::finishDrag() {
    dragState_ = SequencerDrag::idle();
    pinnedClipIds_.clear();
    dragSnapMemory_.clear();
    clearAlignmentGuide();
    if (openInspectorOnRelease_ && !session().selectedClipIds().empty())
        session().revealInspector(InspectorDestination::automatic);
    openInspectorOnRelease_ = false;
    redraw();
}

bool SequenceInputController::cancelDrag() {
    if (dragState_.isIdle()) return false;
    EditorSession& s = session();
    using Kind = SequencerDrag::Kind;
    switch (dragState_.kind()) {
    case Kind::audioVolumeKf:
        ClipProperty::revertPreview(s, dragState_.as<SequencerDrag::VolumeKeyframeDrag>()->target.clipId);
        break;
    case Kind::fadeKnee:
        ClipProperty::revertPreview(s, dragState_.as<SequencerDrag::FadeHandleDrag>()->target.clipId);
        break;
    case Kind::transitionDuration:
        ClipProperty::revertPreview(s, dragState_.as<SequencerDrag::TransitionDurationDrag>()->target.clipId);
        break;
    case Kind::marquee:
        s.selectedClipIds.set(dragState_.as<SequencerDrag::RubberBandDrag>()->baseSelection);
        s.isMarqueeSelecting.set(false);
        break;
    case Kind::timelineRange: normalizeRange(); break;
    case Kind::handPan: setCursor(Qt::OpenHandCursor); break;
    case Kind::scrubPlayhead: endScrub(); break;
    case Kind::moveClip:
    case Kind::trimLeft:
    case Kind::trimRight:
    case Kind::idle: break;  // nothing in the document changed yet
    }
    endEdgeScroll();
    dragState_ = SequencerDrag::idle();
    pinnedClipIds_.clear();
    clearAlignmentGuide();
    dragSnapMemory_.clear();
    openInspectorOnRelease_ = false;
    redraw();
    return true;
}

}  // namespace klavora::editor
