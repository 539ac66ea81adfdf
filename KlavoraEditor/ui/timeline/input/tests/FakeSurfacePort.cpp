#include "KlavoraEditor/ui/timeline/input/tests/FakeSurfacePort.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor::inputtest {

FakeSurfacePort::FakeSurfacePort(EditorSession& session, QRectF bounds, QRectF visible)
    : session_(session), widget_(std::make_unique<QWidget>()), bounds_(bounds), visible_(visible) {
    widget_->resize(bounds.size().toSize());
}

TimelineMath FakeSurfacePort::geometry() const {
    return TimelineMath::build(session_, bounds_, TimelineMath::kSurfaceHeaderWidth);
}

void FakeSurfacePort::setHoveredClip(std::optional<std::string> clipId) {
    if (clipId == hoveredClip_) return;
    hoveredClip_ = std::move(clipId);
    hoveredEnd_.reset();
}

bool FakeSurfacePort::autoscrollForDrag(QPointF windowLocation) {
    if (!autoscrollRightOf || windowLocation.x() <= *autoscrollRightOf) return false;
    const QPointF before = visible_.topLeft();
    scrollTo(before + QPointF(autoscrollStep, 0));
    return visible_.topLeft() != before;
}

void FakeSurfacePort::scrollTo(QPointF visibleOrigin) {
    const double x = std::clamp(visibleOrigin.x(), 0.0, std::max(0.0, bounds_.width() - visible_.width()));
    const double y = std::clamp(visibleOrigin.y(), 0.0, std::max(0.0, bounds_.height() - visible_.height()));
    visible_.moveTopLeft(QPointF(x, y));
}

}  // namespace klavora::editor::inputtest
