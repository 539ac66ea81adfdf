#include "KlavoraEditor/ui/timeline/surface/OverlayShape.h"

#include <QPainter>

#include <cmath>

namespace klavora::editor {

OverlayShape::OverlayShape(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void OverlayShape::place(QRectF covered) {
    const int left = static_cast<int>(std::floor(covered.left()));
    const int top = static_cast<int>(std::floor(covered.top()));
    const int right = static_cast<int>(std::ceil(covered.right()));
    const int bottom = static_cast<int>(std::ceil(covered.bottom()));
    const QRect pixels(left, top, std::max(right - left, 1), std::max(bottom - top, 1));
    if (geometry() != pixels) setGeometry(pixels);
    update();
}

void OverlayShape::setFrame(QRectF frame, double cornerRadius) {
    if (!path_ && frame == frame_ && cornerRadius == cornerRadius_) return;
    path_.reset();
    frame_ = frame;
    cornerRadius_ = cornerRadius;
    place(frame);
}

void OverlayShape::setPath(const QPainterPath& path, QColor fill, QColor stroke, double lineWidth) {
    if (path_ && *path_ == path && fill == fill_ && stroke == stroke_ && lineWidth == lineWidth_) return;
    path_ = path;
    fill_ = fill;
    stroke_ = stroke;
    lineWidth_ = lineWidth;
    frame_ = path.boundingRect().adjusted(-lineWidth, -lineWidth, lineWidth, lineWidth);
    place(frame_);
}

void OverlayShape::setColor(QColor color) {
    if (color == fill_) return;
    fill_ = color;
    update();
}

void OverlayShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(-QPointF(pos()));
    if (path_) {
        painter.setPen(stroke_.alpha() > 0 ? QPen(stroke_, lineWidth_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                                           : QPen(Qt::NoPen));
        painter.setBrush(fill_.alpha() > 0 ? QBrush(fill_) : QBrush(Qt::NoBrush));
        painter.drawPath(*path_);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    if (cornerRadius_ > 0) painter.drawRoundedRect(frame_, cornerRadius_, cornerRadius_);
    else painter.drawRect(frame_);
}

}  // namespace klavora::editor
