#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"
#include "KlavoraEditor/ui/timeline/drops/TimelineDropCoordinator.h"
#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/surface/SequencePlayhead.h"
#include "KlavoraEditor/ui/timeline/surface/SnapGuideLayer.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineSkimmerOverlay.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineSurfaceRenderer.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineViewportCanvas.h"

#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace klavora::editor {
namespace {

constexpr double kDefaultZoom = 3.0;
constexpr double kLanesBottomMargin = 28;
constexpr double kMissingLaneHeight = 50;
constexpr double kAutoscrollZone = 48;
constexpr double kHugeCoordinate = 1e12;
constexpr int kLargestExtent = QWIDGETSIZE_MAX;

bool usableRect(const QRectF& rect) {
    for (double value : {rect.x(), rect.y(), rect.width(), rect.height()})
        if (!std::isfinite(value) || std::abs(value) >= kHugeCoordinate) return false;
    return !rect.isEmpty();
}

platform::pasteboard::Pasteboard& systemPasteboard() {
    static platform::pasteboard::QtPasteboard pasteboard;
    return pasteboard;
}

int clampedExtent(double value) {
    if (!std::isfinite(value) || value <= 0) return 0;
    return static_cast<int>(std::min(std::ceil(value), static_cast<double>(kLargestExtent)));
}

}  // namespace

SequenceSurface::SequenceSurface(EditorSession& session, QWidget* parent)
    : QWidget(parent), session_(session), sessionAlive_(session.lifetime()) {
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QString::fromUtf8(kAccessibleName));
    setAcceptDrops(true);
    canvas_ = new TimelineViewportCanvas(this);
    // Views placed over clips stack directly below this marker, above the canvas and under the
    // moving indicators made after it.
    overlayFloor_ = new QWidget(this);
    overlayFloor_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlayFloor_->hide();
    snapGuide_ = std::make_unique<SnapGuideLayer>(*this);
    playhead_ = std::make_unique<SequencePlayhead>(*this, session);
    skimmer_ = std::make_unique<TimelineSkimmerOverlay>(*this, session);
    input_ = std::make_unique<SequenceInputController>(*this);
    // Arriving filmstrips and waveforms redraw this view.
    visualCache_ = SequenceVisualCache::of(session);
    visualCache_->setTimelineView(this);
}

SequenceSurface::~SequenceSurface() {
    if (visualCache_) visualCache_->setTimelineView(nullptr);
}

TimelineDropCoordinator& SequenceSurface::drops() {
    if (!drops_) drops_ = std::make_unique<TimelineDropCoordinator>(*this);
    return *drops_;
}

TimelineContextMenuCoordinator& SequenceSurface::menus() {
    if (!menus_) menus_ = std::make_unique<TimelineContextMenuCoordinator>(*this, pasteboard_ ? *pasteboard_ : systemPasteboard());
    return *menus_;
}

bool SequenceSurface::cancelDrag() { return input_->cancelDrag(); }

std::unique_ptr<QMenu> SequenceSurface::contextMenuAt(QPointF point) {
    input_->resetHover();
    return menus().menuAt(geometry(), *input_, point);
}

TimelineSurfaceRenderer& SequenceSurface::renderer() {
    if (!renderer_) renderer_ = std::make_unique<TimelineSurfaceRenderer>(*this, session_);
    return *renderer_;
}

const std::map<std::string, QRectF>& SequenceSurface::placedClipRects() const {
    static const std::map<std::string, QRectF> none;
    return renderer_ ? renderer_->placedClipRects() : none;
}

QScrollArea* SequenceSurface::enclosingScrollArea() const {
    QWidget* viewport = parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == this ? area : nullptr;
}

QRectF SequenceSurface::visibleRect() const {
    QScrollArea* area = enclosingScrollArea();
    if (!area) return bounds();
    const QRectF clip(QPointF(-pos()), QSizeF(area->viewport()->size()));
    return clip.intersected(bounds());
}

TimelineMath SequenceSurface::geometry() const { return TimelineMath::build(session_, bounds(), kHeaderWidth); }

// ---- Canvas and invalidation

void SequenceSurface::syncViewportCanvas() {
    const QRectF visible = visibleRect();
    if (!usableRect(visible)) return;
    const QRect frame = visible.toAlignedRect();
    if (canvas_->geometry() == frame) return;
    canvas_->setGeometry(frame);
    canvas_->update();
}

void SequenceSurface::setNeedsDisplay(QRectF surfaceRect) {
    syncViewportCanvas();
    const QRectF local = surfaceRect.translated(-QPointF(canvas_->pos()));
    const QRectF clipped = local.intersected(QRectF(canvas_->rect()));
    if (!clipped.isEmpty()) canvas_->update(clipped.toAlignedRect());
}

void SequenceSurface::redrawAll() { setNeedsDisplay(bounds()); }

void SequenceSurface::beep() { QApplication::beep(); }

void SequenceSurface::drawContent(QPainter& painter, QRectF dirtyRect) {
    std::optional<TimelineDropPresentation> drop;
    std::optional<InsertRipplePreview> preview;
    if (drops_) {
        drop = drops_->presentation();
        preview = drops_->rippleInsertPreview();
    }
    renderer().draw(painter, *input_, input_->razorPreviewFrame(), drop ? &*drop : nullptr, preview, dirtyRect);
}

// ---- Events: pointer input goes to the input controller, drags to the drop coordinator

bool SequenceSurface::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            input_->handleMagnify(*gesture);
            return true;
        }
    }
    return QWidget::event(event);
}

void SequenceSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    input_->handleMouseDown(*event, geometry());
}

void SequenceSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    input_->handleMouseDown(*event, geometry());
}

void SequenceSurface::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) input_->handleMouseDragged(*event, geometry());
    else input_->handleMouseMoved(*event, geometry());
}

void SequenceSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    input_->handleMouseUp();
}

void SequenceSurface::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    input_->resetHover();
}

void SequenceSurface::wheelEvent(QWheelEvent* event) {
    // Not taken: the scroll area scrolls.
    if (!input_->handleScrollWheel(*event)) event->ignore();
}

void SequenceSurface::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu = contextMenuAt(event->pos());
    if (!menu) return;
    QMenu* shown = menu.release();
    shown->setParent(this, shown->windowFlags());
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(event->globalPos());
}

void SequenceSurface::dragEnterEvent(QDragEnterEvent* event) { drops().dragEnterEvent(event); }
void SequenceSurface::dragMoveEvent(QDragMoveEvent* event) { drops().dragMoveEvent(event); }
void SequenceSurface::dragLeaveEvent(QDragLeaveEvent* event) { drops().dragLeaveEvent(event); }
void SequenceSurface::dropEvent(QDropEvent* event) { drops().dropEvent(event); }

void SequenceSurface::paintEvent(QPaintEvent*) {}

void SequenceSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncViewportCanvas();
}

void SequenceSurface::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    syncViewportCanvas();
    snapGuide_->update();
}

void SequenceSurface::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (session_.focusedRegion() != WorkspaceRegion::sequence) session_.focusedRegion.set(WorkspaceRegion::sequence);
}

void SequenceSurface::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshChrome();
    // The window stopped being the active one: no hover feedback is left behind.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) input_->resetHover();
}

void SequenceSurface::refreshChrome() {
    redrawAll();
    playhead_->refresh();
    skimmer_->refresh();
    snapGuide_->update();
}

// ---- Overlays

void SequenceSurface::refreshPlayhead() { playhead_->refresh(); }

std::optional<int64_t> SequenceSurface::skimmerFrame() const { return skimmer_->frame(); }

void SequenceSurface::setSkimmerFrame(std::optional<int64_t> frame) { skimmer_->setFrame(frame); }

void SequenceSurface::showSnapGuide(std::optional<int64_t> frame) {
    snapGuide_->setLocalX(frame ? std::optional<double>(geometry().xForFrame(*frame)) : std::nullopt);
}

// ---- Hover

void SequenceSurface::markClip(const std::string& clipId, double grow) {
    const TimelineMath math = geometry();
    const auto& tracks = session_.activeTimeline().tracks;
    for (std::size_t lane = 0; lane < tracks.size(); ++lane) {
        for (const Clip& clip : tracks[lane].clips) {
            if (clip.id != clipId) continue;
            setNeedsDisplay(math.clipRect(clip, static_cast<int64_t>(lane)).adjusted(-grow, -grow, grow, grow));
            return;
        }
    }
    redrawAll();
}

void SequenceSurface::setHoveredClip(std::optional<std::string> clipId) {
    if (clipId == hoveredClipId_) return;
    const std::optional<std::string> previous = std::move(hoveredClipId_);
    hoveredClipId_ = std::move(clipId);
    hoveredTrimEnd_.reset();
    auto onTimeline = [this](const std::string& id) { return session_.clip(id).has_value(); };
    for (const std::optional<std::string>* id : {&previous, &std::as_const(hoveredClipId_)}) {
        if (!*id) continue;
        // A clip that is not on the timeline has no rectangle: everything is redrawn instead.
        if (!onTimeline(**id)) return redrawAll();
        markClip(**id, 6.5);
    }
}

void SequenceSurface::setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End> end) {
    if (end == hoveredTrimEnd_) return;
    hoveredTrimEnd_ = end;
    if (hoveredClipId_ && session_.clip(*hoveredClipId_)) markClip(*hoveredClipId_, 2);
}

// ---- Scrolling and size

void SequenceSurface::scrollTo(QPointF visibleOrigin) {
    QScrollArea* area = enclosingScrollArea();
    if (!area) return;
    area->horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(visibleOrigin.x(), 0.0))));
    area->verticalScrollBar()->setValue(static_cast<int>(std::lround(std::max(visibleOrigin.y(), 0.0))));
}

bool SequenceSurface::autoscrollForDrag(QPointF windowLocation) {
    QScrollArea* area = enclosingScrollArea();
    const QRectF visible = visibleRect();
    if (!area || !(visible.width() > 0)) return false;
    const double x = mapFrom(window(), windowLocation).x();
    const double zone = std::min(visible.width() * 0.25, kAutoscrollZone);
    if (!(zone > 0)) return false;
    double step = 0;
    if (x < visible.left() + zone) step = -(std::min((visible.left() + zone - x) / zone, 1.0) * 29 + 3);
    else if (x > visible.right() - zone) step = std::min((x - (visible.right() - zone)) / zone, 1.0) * 29 + 3;
    else return false;
    const double left = std::clamp(visible.left() + step, 0.0, std::max(width() - visible.width(), 0.0));
    const int target = static_cast<int>(std::lround(left));
    if (target == static_cast<int>(std::lround(visible.left()))) return false;
    area->horizontalScrollBar()->setValue(target);
    return true;
}

void SequenceSurface::updateContentSize() {
    if (isUpdatingContentSize_) return;
    isUpdatingContentSize_ = true;
    QScrollArea* area = enclosingScrollArea();
    if (!area) {
        isUpdatingContentSize_ = false;
        return;
    }
    const QSize clip = area->viewport()->size();
    const double W = clip.width();
    const double H = clip.height();
    reportVisibleWidth(W);

    const double zoom = session_.zoomScale();
    const Timeline& timeline = session_.activeTimeline();
    const double end = static_cast<double>(timelineEndFrame(timeline.tracks));
    const double contentWidth = std::max(W, W * 0.5 + (zoom * end + kHeaderWidth));
    double contentHeight = H;
    if (!timeline.tracks.empty()) {
        const TimelineMath math = geometry();
        const std::size_t last = timeline.tracks.size() - 1;
        const double top = last < math.cumulativeY.size() ? math.laneTop(last) : math.rulerBandHeight;
        const double height = last < math.trackHeights.size() ? math.trackHeights[last] : kMissingLaneHeight;
        contentHeight = std::max(H, top + height + kLanesBottomMargin);
    }
    const QSize size(clampedExtent(contentWidth), clampedExtent(contentHeight));
    if (size != this->size()) resize(size);
    if (lastAppliedZoomScale_ && *lastAppliedZoomScale_ != zoom) reanchorAfterZoom(*lastAppliedZoomScale_, zoom);
    lastAppliedZoomScale_ = zoom;

    syncViewportCanvas();
    playhead_->refresh();
    skimmer_->refresh();
    snapGuide_->update();
    isUpdatingContentSize_ = false;
}

void SequenceSurface::reanchorAfterZoom(double previousZoom, double zoom) {
    const QRectF visible = visibleRect();
    if (!(visible.width() > 0)) return;
    const double frame = static_cast<double>(session_.playheadState().timelineFrame);
    const double oldX = previousZoom * frame + kHeaderWidth;
    const double offset = oldX >= visible.left() && oldX <= visible.right() ? oldX - visible.left() : visible.width() / 2;
    const double left = std::max(zoom * frame + kHeaderWidth - offset, 0.0);
    if (left != visible.left()) scrollTo({left, visible.top()});
}

void SequenceSurface::reportVisibleWidth(double width) {
    if (width == session_.timelineVisibleWidth() || visibleWidthPending_) return;
    visibleWidthPending_ = true;
    const bool first = session_.timelineVisibleWidth() == 0;
    // Written back on a later turn, never from inside a size update.
    QTimer::singleShot(0, this, [this, first] {
        visibleWidthPending_ = false;
        QScrollArea* area = enclosingScrollArea();
        if (!area || sessionAlive_.expired()) return;
        const double current = area->viewport()->width();
        if (current == session_.timelineVisibleWidth()) return;
        session_.timelineVisibleWidth.set(current);
        const double fit = session_.fitZoomScale();
        if (first) {
            if (session_.restoredSavedViewState()) {
                session_.zoomScale.set(std::max(fit, session_.zoomScale()));
            } else {
                const bool empty = timelineEndFrame(session_.activeTimeline().tracks) == 0;
                session_.zoomScale.set(empty ? kDefaultZoom : fit);
                session_.timelineScrollRestoreX.set(0.0);
            }
            revealAudioBoundary();
        } else if (fit > session_.zoomScale()) {
            session_.zoomScale.set(fit);
        }
    });
}

void SequenceSurface::revealAudioBoundary() {
    QScrollArea* area = enclosingScrollArea();
    if (!area) return;
    const auto zones = session_.trackZoneBounds();
    if (zones.boundary == 0 || zones.count <= zones.boundary) return;
    const TimelineMath math = geometry();
    const double top = zones.boundary < math.cumulativeY.size() ? math.laneTop(zones.boundary) : math.rulerBandHeight;
    const double clipHeight = area->viewport()->height();
    if (!(clipHeight > 0) || !(clipHeight < height())) return;
    const double y = std::min(height() - clipHeight, std::max(top - 3 - 0.62 * clipHeight, 0.0));
    if (y > 0) area->verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

}  // namespace klavora::editor
