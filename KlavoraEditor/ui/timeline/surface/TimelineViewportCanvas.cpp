#include "KlavoraEditor/ui/timeline/surface/TimelineViewportCanvas.h"

#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"

#include <QPaintEvent>
#include <QPainter>

namespace klavora::editor {

TimelineViewportCanvas::TimelineViewportCanvas(QWidget* surface) : QWidget(surface) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void TimelineViewportCanvas::paintEvent(QPaintEvent* event) {
    auto* surface = dynamic_cast<SequenceSurface*>(parentWidget());
    if (!surface) return;
    QPainter painter(this);
    // Both the painter and the dirty rectangle speak surface coordinates from here on.
    const QPointF origin = pos();
    painter.translate(-origin);
    surface->drawContent(painter, QRectF(event->rect()).translated(origin));
}

}  // namespace klavora::editor
