#pragma once
// What the timeline's gesture, menu and drop handlers and its painters ask of the surface they
// serve. The surface view implements it; the handlers hold it, so they can be built and tested
// without the view, and the view can own them without a cycle between their libraries.
// Coordinates are the surface's document coordinates (inside the enclosing scroll area) unless a
// name says otherwise. Main thread only.

#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class QWidget;

namespace klavora::editor {

class EditorSession;
struct SequencerDrag;

class SequenceSurfacePort {
public:
    virtual ~SequenceSurfacePort() = default;

    virtual EditorSession& session() const = 0;
    // The view itself: parent of menus and dialogs, owner of the cursor, for coordinate mapping.
    virtual QWidget* surfaceWidget() const = 0;
    virtual QRectF bounds() const = 0;
    virtual QRectF visibleRect() const = 0;
    // The geometry for this event or paint: the surface's bounds, header width 12.
    virtual TimelineMath geometry() const = 0;

    virtual std::optional<std::string> hoveredClipId() const = 0;
    virtual void setHoveredClip(std::optional<std::string> clipId) = 0;
    virtual std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const = 0;
    virtual void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End> end) = 0;

    // Scrolls towards the edge the pointer is near while dragging; true when the view moved.
    virtual bool autoscrollForDrag(QPointF windowLocation) = 0;
    // Moves the visible area's origin (clamped to the content).
    virtual void scrollTo(QPointF visibleOrigin) = 0;
    virtual void updateContentSize() = 0;
    virtual std::optional<double> lastAppliedZoomScale() const = 0;
    // Records a zoom whose scroll position the caller already set, so the surface skips its re-centring.
    virtual void markZoomApplied(double /*zoomScale*/) {}

    virtual void refreshPlayhead() = 0;
    virtual std::optional<int64_t> skimmerFrame() const = 0;
    virtual void setSkimmerFrame(std::optional<int64_t> frame) = 0;
    // The snap guide line at a frame, or none.
    virtual void showSnapGuide(std::optional<int64_t> frame) = 0;

    virtual void setNeedsDisplay(QRectF surfaceRect) = 0;
    virtual void redrawAll() = 0;
    virtual void beep() = 0;
};

// What the painters read of the gesture in progress (the input controller implements it).
class TimelineInputState {
public:
    virtual ~TimelineInputState() = default;
    virtual const SequencerDrag& dragState() const = 0;
    virtual const std::set<std::string>& pinnedClipIds() const = 0;
};

}  // namespace klavora::editor
