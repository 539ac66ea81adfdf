// The playhead scrub (pausing playback while it runs, scrolling at the edges), the skimmer, the hand
// tool, and zooming that keeps the frame under the pointer in place.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QNativeGestureEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr int kEdgeScrollIntervalMs = 16;  // about one tick per display frame
constexpr double kMaxZoom = 80;
constexpr double kWheelZoomPerUnit = 0.05068313851352055;
constexpr double kCommandScrollPointsPerUnit = 6;
// A wheel notch (120 eighths of a degree) counts as three units, the usual three lines per notch.
constexpr double kAngleUnitsPerNotch = 3;

QPointF wheelUnits(const QWheelEvent& event) {
    if (!event.pixelDelta().isNull()) return QPointF(event.pixelDelta());
    return QPointF(event.angleDelta()) / 120.0 * kAngleUnitsPerNotch;
}

}  // namespace

QPointF SequenceInputController::toSurface(QPointF windowPoint) const {
    QWidget* widget = view_.surfaceWidget();
    return widget ? widget->mapFrom(widget->window(), windowPoint) : windowPoint;
}

// ---- Scrub ----

void SequenceInputController::beginScrub(int64_t frame) {
    EditorSession& s = session();
    endEdgeScroll();
    setSkimmer(std::nullopt);
    dragState_ = SequencerDrag::ScrubPlayhead{};
    resumePlayingAfterScrub_ = s.isPlaying();
    if (resumePlayingAfterScrub_) s.setPlaybackState(PlaybackStateChange::pause);
    s.isScrubbing.set(true);
    s.seekFromSkimmer(frame, SeekStyle::interactive);
    view_.refreshPlayhead();
}

void SequenceInputController::scrubTo(QPointF windowPoint) {
    EditorSession& s = session();
    edgeScrollAnchor_ = windowPoint;
    clearAlignmentGuide();
    const bool scrolled = view_.autoscrollForDrag(windowPoint);
    const TimelineMath geometry = view_.geometry();
    const int64_t frame = geometry.frameUnder(toSurface(windowPoint).x());
    if (frame != s.playheadState().timelineFrame) s.seekFromSkimmer(frame, SeekStyle::interactive);
    view_.refreshPlayhead();
    redraw();
    if (scrolled) startEdgeScroll();
    else endEdgeScroll();
}

void SequenceInputController::endScrub() {
    EditorSession& s = session();
    endEdgeScroll();
    const bool resume = resumePlayingAfterScrub_;
    resumePlayingAfterScrub_ = false;
    s.isScrubbing.set(false);
    s.seekFromSkimmer(s.playheadState().timelineFrame, SeekStyle::precise);
    if (resume) s.setPlaybackState(PlaybackStateChange::play);
}

void SequenceInputController::startEdgeScroll() {
    if (edgeScrollTimer_) return;
    edgeScrollTimer_ = std::make_unique<QTimer>();
    edgeScrollTimer_->setInterval(kEdgeScrollIntervalMs);
    // The timer dies with the controller, so its ticks never outlive it.
    QObject::connect(edgeScrollTimer_.get(), &QTimer::timeout, [this] { edgeScrollTick(); });
    edgeScrollTimer_->start();
}

void SequenceInputController::edgeScrollTick() {
    if (dragState_.kind() == SequencerDrag::Kind::scrubPlayhead && edgeScrollAnchor_) scrubTo(*edgeScrollAnchor_);
    else endEdgeScroll();
}

void SequenceInputController::endEdgeScroll() {
    if (edgeScrollTimer_) {
        edgeScrollTimer_->stop();
        // A tick may be ending the scroll from inside the timer's own signal.
        edgeScrollTimer_.release()->deleteLater();
    }
    edgeScrollAnchor_.reset();
}

// ---- Skimmer ----

void SequenceInputController::setSkimmer(std::optional<int64_t> frame) {
    EditorSession& s = session();
    const auto shown = view_.skimmerFrame();
    if (!shown && !frame) {
        s.endTimelineSkimmerPreview();
        return;
    }
    if (frame != shown) view_.setSkimmerFrame(frame);
    if (frame) s.beginTimelineSkimmerPreview(*frame);
    else s.endTimelineSkimmerPreview();
}

void SequenceInputController::updateSkimmerForHover(QPointF p, const TimelineMath& geometry) {
    EditorSession& s = session();
    if (s.toolMode() == EditTool::pointer && dragState_.isIdle())
        setSkimmer(geometry.frameAt(p.x(), timelineEndFrame(s.activeTimeline().tracks)));
    else setSkimmer(std::nullopt);
}

// ---- Hand tool ----

void SequenceInputController::panTo(QPointF windowPoint) {
    const auto* pan = dragState_.as<SequencerDrag::HandPanDrag>();
    if (!pan) return;
    const QRectF bounds = view_.bounds();
    const QRectF visible = view_.visibleRect();
    // Window y grows downwards here: dragging down moves the content down, towards the top.
    const double x = pan->startOrigin.x() - (windowPoint.x() - pan->startWindowPoint.x());
    const double y = pan->startOrigin.y() - (windowPoint.y() - pan->startWindowPoint.y());
    view_.scrollTo(QPointF(std::clamp(x, 0.0, std::max(0.0, bounds.width() - visible.width())),
                           std::clamp(y, 0.0, std::max(0.0, bounds.height() - visible.height()))));
}

// ---- Zoom and wheel ----

void SequenceInputController::zoom(double factor, double anchorX) {
    EditorSession& s = session();
    const double old = s.zoomScale();
    const double header = view_.geometry().headerWidth;
    const double scrollX = visibleOrigin().x();
    const double next = std::min(std::max(factor * old, s.fitZoomScale()), kMaxZoom);
    if (!std::isfinite(next) || next == old || !(old > 0)) return;
    const double frame = std::max(0.0, (anchorX - header) / old);
    s.zoomScale.set(next);
    // The content grows first so the new origin is not clamped to the old width; marking the zoom
    // as applied keeps the surface from re-centring on the playhead.
    view_.markZoomApplied(s.zoomScale());
    view_.updateContentSize();
    view_.scrollTo(QPointF(std::max(0.0, header + frame * next - (anchorX - scrollX)), visibleOrigin().y()));
    redraw();
}

void SequenceInputController::handleMagnify(const QNativeGestureEvent& event) {
    view_.setHoveredClip(std::nullopt);
    setSkimmer(std::nullopt);
    endRazorPreview();
    if (event.gestureType() != Qt::ZoomNativeGesture) return;
    zoom(1 + 2 * event.value(), event.position().x());
}

bool SequenceInputController::handleScrollWheel(const QWheelEvent& event) {
    view_.setHoveredClip(std::nullopt);
    setSkimmer(std::nullopt);
    endRazorPreview();
    const QPointF units = wheelUnits(event);
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m.testFlag(Qt::AltModifier)) {
        // Some systems turn Alt+wheel into a horizontal wheel; either axis zooms.
        const double delta = units.y() != 0 ? units.y() : units.x();
        if (delta != 0) zoom(std::exp(delta * kWheelZoomPerUnit), event.position().x());
        return true;
    }
    if (m.testFlag(Qt::ControlModifier)) {
        const double delta = units.x() != 0 ? units.x() : units.y();
        const QRectF visible = view_.visibleRect();
        const double limit = std::max(0.0, view_.bounds().width() - visible.width());
        view_.scrollTo(QPointF(std::clamp(visible.x() - kCommandScrollPointsPerUnit * delta, 0.0, limit), visible.y()));
        return true;
    }
    return false;
}

}  // namespace klavora::editor
