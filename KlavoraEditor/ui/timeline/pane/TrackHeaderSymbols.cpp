#include "KlavoraEditor/ui/timeline/pane/TrackHeaderSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace klavora::editor {
namespace {

void slash(QPainter& painter, QRectF r) { painter.drawLine(QPointF(r.left() + 2, r.top() + 2), QPointF(r.right() - 2, r.bottom() - 2)); }

void eye(QPainter& painter, QRectF r) {
    QPainterPath lids;
    const double cy = r.center().y();
    lids.moveTo(r.left() + 1, cy);
    lids.quadTo(r.center().x(), r.top() + 1, r.right() - 1, cy);
    lids.quadTo(r.center().x(), r.bottom() - 1, r.left() + 1, cy);
    painter.drawPath(lids);
    painter.drawEllipse(r.center(), 2, 2);
}

void speaker(QPainter& painter, QRectF r, bool waves) {
    const double cy = r.center().y();
    QPainterPath body;
    body.moveTo(r.left() + 1, cy - 2);
    body.lineTo(r.left() + 4, cy - 2);
    body.lineTo(r.left() + 7.5, cy - 5);
    body.lineTo(r.left() + 7.5, cy + 5);
    body.lineTo(r.left() + 4, cy + 2);
    body.lineTo(r.left() + 1, cy + 2);
    body.closeSubpath();
    painter.save();
    painter.setBrush(painter.pen().color());
    painter.drawPath(body);
    painter.restore();
    if (!waves) return;
    painter.drawArc(QRectF(r.left() + 6, cy - 3, 5, 6), -60 * 16, 120 * 16);
    painter.drawArc(QRectF(r.left() + 6, cy - 5.5, 8, 11), -60 * 16, 120 * 16);
}

}  // namespace

void drawTrackHeaderSymbol(QPainter& painter, TrackHeaderSymbol symbol, QRectF square, QColor color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (symbol) {
    case TrackHeaderSymbol::syncUnlocked: {
        const QPointF c = square.center();
        painter.drawEllipse(c, 1.5, 1.5);
        painter.drawArc(QRectF(c.x() - 4, c.y() - 4, 8, 8), 30 * 16, 120 * 16);
        painter.drawArc(QRectF(c.x() - 6, c.y() - 6, 12, 12), 30 * 16, 120 * 16);
        slash(painter, square);
        break;
    }
    case TrackHeaderSymbol::eye: eye(painter, square); break;
    case TrackHeaderSymbol::eyeSlash:
        eye(painter, square);
        slash(painter, square);
        break;
    case TrackHeaderSymbol::speaker: speaker(painter, square, true); break;
    case TrackHeaderSymbol::speakerSlash:
        speaker(painter, square, false);
        painter.drawLine(QPointF(square.left() + 9, square.center().y() - 2.5),
                         QPointF(square.left() + 13, square.center().y() + 2.5));
        painter.drawLine(QPointF(square.left() + 9, square.center().y() + 2.5),
                         QPointF(square.left() + 13, square.center().y() - 2.5));
        break;
    }
    painter.restore();
}

}  // namespace klavora::editor
