// While no button is held: the cursor for the zone under the pointer, the hovered clip and trim end
// (so the surface draws their handles), the skimmer and the razor line; and the reset when the
// pointer leaves.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace klavora::editor {

namespace {

constexpr int kTrimCursorSize = 24;

bool darkAppearance() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

// A red bar with a chevron pointing into the clip, over a halo that keeps it visible on any card.
QCursor drawTrimCursor(bool head, bool dark) {
    QPixmap image(kTrimCursorSize, kTrimCursorSize);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double cx = kTrimCursorSize / 2.0;
        const double cy = kTrimCursorSize / 2.0;
        QPainterPath bar;
        bar.addRoundedRect(QRectF(cx - 1, cy - 8, 2, 16), 1, 1);
        const double side = head ? 1 : -1;
        QPainterPath chevron;
        chevron.moveTo(cx + side * 4, cy + 6);
        chevron.lineTo(cx + side * 10, cy);
        chevron.lineTo(cx + side * 4, cy - 6);
        const QColor halo = dark ? QColor(22, 22, 23) : QColor(255, 255, 255);
        const QColor error(229, 79, 79);
        for (const auto& [color, width] : {std::pair{halo, 3.0}, std::pair{error, 2.0}}) {
            painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(bar);
            painter.drawPath(chevron);
        }
    }
    return QCursor(image, kTrimCursorSize / 2, kTrimCursorSize / 2);
}

const QCursor& trimCursor(bool head) {
    // Made once per appearance, so a change of appearance picks the matching halo.
    static const QCursor light[2] = {drawTrimCursor(true, false), drawTrimCursor(false, false)};
    static const QCursor dark[2] = {drawTrimCursor(true, true), drawTrimCursor(false, true)};
    return (darkAppearance() ? dark : light)[head ? 0 : 1];
}

// A magnifier with a plus (zooming in) or a minus (zooming out); the hot spot is the lens centre.
QCursor drawZoomCursor(bool in) {
    QPixmap image(kTrimCursorSize, kTrimCursorSize);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(10, 10);
        for (const auto& [color, width] : {std::pair{QColor(255, 255, 255), 4.0}, std::pair{QColor(0, 0, 0), 2.0}}) {
            painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, 7, 7);
            painter.drawLine(QPointF(15, 15), QPointF(21, 21));
            painter.drawLine(QPointF(7, 10), QPointF(13, 10));
            if (in) painter.drawLine(QPointF(10, 7), QPointF(10, 13));
        }
    }
    return QCursor(image, 10, 10);
}

}  // namespace

const QCursor& SequenceInputController::zoomCursor(bool in) {
    static const QCursor zoomIn = drawZoomCursor(true);
    static const QCursor zoomOut = drawZoomCursor(false);
    return in ? zoomIn : zoomOut;
}

const QCursor& SequenceInputController::headTrimCursor() { return trimCursor(true); }
const QCursor& SequenceInputController::tailTrimCursor() { return trimCursor(false); }

QCursor SequenceInputController::clipCursor(const Clip& clip, QPointF point, QRectF rect) const {
    if (transitionHandleHit(clip, rect, point)) return Qt::SizeHorCursor;
    switch (zoneOf(rect, point)) {
    case Zone::headTrim: return headTrimCursor();
    case Zone::tailTrim: return tailTrimCursor();
    case Zone::body: break;
    }
    if (fadeHandleHit(clip, rect, point)) return Qt::SizeHorCursor;
    if (volumeKeyframeHit(clip, rect, point)) return Qt::OpenHandCursor;
    return Qt::ArrowCursor;
}

void SequenceInputController::handleMouseMoved(const QMouseEvent& event, const TimelineMath& geometry) {
    const PointerEvent e = read(event);
    hoverPointer(e, geometry);
}

void SequenceInputController::hoverPointer(const PointerEvent& e, const TimelineMath& geometry) {
    const QPointF p = e.point;
    updateSkimmerForHover(p, geometry);
    if (inRulerBand(p)) {
        view_.setHoveredClip(std::nullopt);
        if (rangeEndHit(p.x(), geometry)) setCursor(Qt::SizeHorCursor);
        else setCursor(e.shift ? Qt::CrossCursor : Qt::PointingHandCursor);
        endRazorPreview();
        return;
    }
    const EditTool tool = session().toolMode();
    if (tool == EditTool::razor) {
        razorHover(p, geometry);
        return;
    }
    endRazorPreview();
    switch (tool) {
    case EditTool::zoom:
    case EditTool::hand:
    case EditTool::rangeSelection:
        view_.setHoveredClip(std::nullopt);
        setSkimmer(std::nullopt);
        if (tool == EditTool::zoom) setCursor(zoomCursor(!e.option));
        else setCursor(tool == EditTool::hand ? Qt::OpenHandCursor : Qt::CrossCursor);
        return;
    case EditTool::pointer:
    case EditTool::razor: break;
    }
    if (nearPlayhead(p, geometry) && isPlainClickTarget(e, geometry)) {
        setCursor(Qt::PointingHandCursor);
        view_.setHoveredClip(std::nullopt);
        return;
    }
    const auto lane = static_cast<int64_t>(geometry.laneIndexAt(p.y()));
    const auto hit = clipHit(lane, p, geometry);
    if (!hit) {
        setCursor(Qt::ArrowCursor);
        view_.setHoveredClip(std::nullopt);
        return;
    }
    const Clip& clip = *clipAt(*hit);
    const QRectF rect = geometry.clipRect(clip, lane);
    view_.setHoveredClip(clip.id);
    std::optional<SequenceCardAnatomy::End> end;
    if (!transitionHandleHit(clip, rect, p)) {
        const Zone zone = zoneOf(rect, p);
        if (zone == Zone::headTrim) end = SequenceCardAnatomy::End::head;
        else if (zone == Zone::tailTrim) end = SequenceCardAnatomy::End::tail;
    }
    view_.setHoveredTrimEnd(end);
    setCursor(clipCursor(clip, p, rect));
}

void SequenceInputController::resetHover() {
    view_.setHoveredClip(std::nullopt);
    setSkimmer(std::nullopt);
    endRazorPreview();
    setCursor(Qt::ArrowCursor);
}

}  // namespace klavora::editor
