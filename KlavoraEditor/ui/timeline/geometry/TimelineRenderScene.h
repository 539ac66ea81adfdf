#pragma once
// What one repaint of the timeline surface is drawn from; the renderer builds it for each paint
// and hands it to the clip pass and the preview painters, which keep no gesture state of their own.

#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace klavora::editor {

class EditorSession;
struct TimelineDropPresentation;

struct TimelineRenderScene {
    const SequenceSurfacePort& view;
    EditorSession& session;
    const TimelineInputState& input;
    TimelineMath geometry;
    QRectF dirtyRect;
    QPointF scrollOffset;
    double visibleWidth = 0;
    const TimelineDropPresentation* drop = nullptr;  // none while nothing is dragged in
    std::optional<InsertRipplePreview> rippleInsertPreview;
    QPainter& context;
};

}  // namespace klavora::editor
