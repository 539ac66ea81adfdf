#include "KlavoraEditor/ui/timeline/drops/TimelineDropCoordinator.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/engine/session/RippleInsertWorkflow.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/geometry/SnapPlan.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace klavora::editor {
namespace {

bool holdsClips(const Timeline& timeline) {
    return std::any_of(timeline.tracks.begin(), timeline.tracks.end(), [](const Track& t) { return !t.clips.empty(); });
}

}  // namespace

TimelineDragInfo TimelineDragInfo::from(const QMimeData* mime, QPointF location, Qt::KeyboardModifiers modifiers) {
    TimelineDragInfo info;
    info.location = location;
    info.insertKey = modifiers.testFlag(Qt::ControlModifier);
    if (!mime) return info;
    std::string linked;  // non-file URLs carried as a URI list stand for the text when there is none
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            info.files.emplace_back(url.toLocalFile().toStdString());
        } else {
            if (!linked.empty()) linked += '\n';
            linked += url.toString().toStdString();
        }
    }
    if (mime->hasText()) {
        info.text = mime->text().toStdString();
    } else if (!linked.empty()) {
        info.text = linked;
    }
    return info;
}

TimelineDropCoordinator::TimelineDropCoordinator(SequenceSurfacePort& view)
    : view_(view), alive_(std::make_shared<TimelineDropCoordinator*>(this)) {}

TimelineDropCoordinator::~TimelineDropCoordinator() = default;

EditorSession& TimelineDropCoordinator::session() const { return view_.session(); }

void TimelineDropCoordinator::redisplay() { view_.redrawAll(); }

bool TimelineDropCoordinator::autoscroll(QPointF location) {
    QPointF windowLocation = location;
    if (QWidget* surface = view_.surfaceWidget()) windowLocation = surface->mapTo(surface->window(), location);
    return view_.autoscrollForDrag(windowLocation);
}

void TimelineDropCoordinator::showGuide(std::optional<int64_t> frame) {
    if (frame == shownGuideFrame_) return;
    shownGuideFrame_ = frame;
    view_.showSnapGuide(frame);
}

// ---- Qt events ----

void TimelineDropCoordinator::dragEnterEvent(QDragEnterEvent* event) {
    const bool copies = dragEntered(TimelineDragInfo::from(event->mimeData(), event->position(), event->modifiers()));
    // Entering is always taken so that the moves keep coming; a library item over no target shows
    // that it cannot be dropped there.
    event->setDropAction(copies ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
}

void TimelineDropCoordinator::dragMoveEvent(QDragMoveEvent* event) {
    if (dragUpdated(TimelineDragInfo::from(event->mimeData(), event->position(), event->modifiers()))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TimelineDropCoordinator::dragLeaveEvent(QDragLeaveEvent* event) {
    dragFinished();
    if (event) event->accept();
}

void TimelineDropCoordinator::dropEvent(QDropEvent* event) {
    const bool taken = performDrop(TimelineDragInfo::from(event->mimeData(), event->position(), event->modifiers()));
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    dragFinished();
}

// ---- Following the drag ----

bool TimelineDropCoordinator::followLibraryDrag(const TimelineLibraryDragPayload& payload, const TimelineDragInfo& drag) {
    const bool scrolled = autoscroll(drag.location);
    const auto target =
        TimelineLibraryDrop::resolve(payload, session().activeTimeline(), view_.geometry(), drag.location);
    if (librarySession_.update(payload, target) || scrolled) redisplay();
    return target.has_value();
}

bool TimelineDropCoordinator::dragEntered(const TimelineDragInfo& drag) {
    if (drag.text) {
        if (const auto payload = TimelineLibraryDrop::parse(*drag.text)) {
            resetDropState();
            return followLibraryDrag(*payload, drag);
        }
    }
    if (librarySession_.clear()) redisplay();
    loadDraggedAssets(drag);
    updateDropTarget(true, drag);
    isRippleInsert_ = drag.insertKey;
    redisplay();
    return true;
}

bool TimelineDropCoordinator::dragUpdated(const TimelineDragInfo& drag) {
    if (drag.text) {
        if (const auto payload = TimelineLibraryDrop::parse(*drag.text)) return followLibraryDrag(*payload, drag);
    }
    const bool scrolled = autoscroll(drag.location);
    const auto oldTarget = trackTarget_;
    const int64_t oldFrame = frame_;
    const bool oldInsert = isRippleInsert_;
    const TimelineMath geometry = view_.geometry();
    trackTarget_ = geometry.dropTargetAt(drag.location.y());
    frame_ = snappedDropFrame(geometry, drag.location.x());
    isRippleInsert_ = drag.insertKey;
    if (!scrolled && trackTarget_ == oldTarget && frame_ == oldFrame && isRippleInsert_ == oldInsert) return true;
    redisplay();
    return true;
}

void TimelineDropCoordinator::dragFinished() {
    if (librarySession_.clear()) redisplay();
    resetDropState();
    redisplay();
}

void TimelineDropCoordinator::resetDropState() {
    trackTarget_.reset();
    assets_.reset();
    segments_.clear();
    showGuide(std::nullopt);
    snapState_ = {};
    isRippleInsert_ = false;
    isFinderImport_ = false;
}

void TimelineDropCoordinator::loadDraggedAssets(const TimelineDragInfo& drag) {
    if (!assets_ && drag.text) {
        assets_ = session().draggedAssets(*drag.text);
        segments_.clear();
        for (const auto& [id, range] : EditorSession::draggedAssetRanges(*drag.text))
            segments_[id] = {range.start, range.end};
    }
    isFinderImport_ = (assets_ && !assets_->empty()) ? false : !drag.files.empty();
}

void TimelineDropCoordinator::updateDropTarget(bool dropSnapHold, const TimelineDragInfo& drag) {
    const TimelineMath geometry = view_.geometry();
    trackTarget_ = geometry.dropTargetAt(drag.location.y());
    if (dropSnapHold) snapState_ = {};
    frame_ = snappedDropFrame(geometry, drag.location.x());
}

int64_t TimelineDropCoordinator::draggedLength() const {
    return assets_ ? RippleInsertWorkflow::insertedLength(session(), *assets_, segments_) : 0;
}

int64_t TimelineDropCoordinator::snappedDropFrame(const TimelineMath& geometry, double x) {
    const Timeline& timeline = session().activeTimeline();
    const int64_t raw = geometry.frameUnder(x);
    const int64_t start = TimelineLibraryDrop::dropStartFrame(raw, timeline);
    if (!holdsClips(timeline)) {
        snapState_ = {};
        showGuide(start);
        return start;
    }
    if (!assets_ || assets_->empty()) {
        showGuide(std::nullopt);
        return start;
    }
    // Drops snap whether or not the session's snapping is on, and never to the playhead.
    const auto candidates = SnapPlan::candidates(timeline.tracks, 0, {}, false, timeline.markers);
    const auto snapped = SnapPlan::snap(start, {0, draggedLength()}, candidates, snapState_, geometry.pixelsPerFrame);
    if (!snapped) {
        showGuide(std::nullopt);
        return start;
    }
    showGuide(snapped->frame);
    return snapped->frame - snapped->probeOffset;
}

// ---- What the surface paints ----

TimelineDropPresentation TimelineDropCoordinator::presentation() const {
    TimelineDropPresentation out;
    out.trackTarget = trackTarget_;
    out.assets = assets_;
    out.segments = segments_;
    out.frame = frame_;
    out.isRippleInsert = isRippleInsert_;
    out.isFinderImport = isFinderImport_;
    out.libraryTarget = librarySession_.target;
    out.libraryPayload = librarySession_.payload;
    return out;
}

std::optional<InsertRipplePreview> TimelineDropCoordinator::rippleInsertPreview() const {
    if (!isRippleInsert_ || !assets_ || assets_->empty() || !trackTarget_) return std::nullopt;
    const LaneDropPlan plan = LaneDropPlan::make(session(), *trackTarget_, *assets_, frame_, segments_);
    // Nothing is inserted for a preview: the sound lane reads as it would once the picture's new lane is in.
    const auto audioTarget = shiftedAudioDropTarget(plan.visualTarget, plan.audioTarget);
    return RippleInsertWorkflow::insertRipplePreview(plan, audioTarget, session().activeTimeline().tracks, frame_);
}

// ---- The drop ----

bool TimelineDropCoordinator::performDrop(const TimelineDragInfo& drag) {
    if (drag.text) {
        if (const auto payload = TimelineLibraryDrop::parse(*drag.text)) return commitLibraryDrop(*payload, drag.location);
    }
    const TimelineMath geometry = view_.geometry();
    const LaneDropTarget lane = geometry.dropTargetAt(drag.location.y());
    if (!assets_ && drag.text) loadDraggedAssets(drag);  // the snap measures what is dropped
    const int64_t frame = snappedDropFrame(geometry, drag.location.x());
    resetDropState();
    if (drag.text) {
        const auto timelineIds = session().draggedTimelines(*drag.text);
        if (!timelineIds.empty()) {
            nestDroppedTimelines(timelineIds, lane, frame);
            redisplay();
            return true;
        }
        const auto assets = session().draggedAssets(*drag.text);
        if (!assets.empty()) {
            Segments segments;
            for (const auto& [id, range] : EditorSession::draggedAssetRanges(*drag.text))
                segments[id] = {range.start, range.end};
            dropAssets(assets, segments, lane, frame, drag.insertKey);
            return true;
        }
    }
    return importFinderFiles(drag, lane, frame);
}

}  // namespace klavora::editor
