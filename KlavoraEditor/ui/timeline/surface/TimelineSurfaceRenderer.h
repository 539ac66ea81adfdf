#pragma once
// Draws one dirty rectangle of the timeline surface, in a fixed order: the empty-timeline hint,
// the line between video and audio lanes, the selected range, the gaps a ripple insert would
// open, the clip cards, the selected gap, the move badge, the clips still being generated (live
// placeholder views), the drop and gesture previews, the time ruler, the range brackets and the
// markers. Lane content is clipped below the ruler band, which stays at the top of the view.

#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/cards/TimelineClipPass.h"
#include "KlavoraEditor/ui/timeline/cards/TimelineDragPreviewPainter.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QRectF>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QWidget;

namespace klavora::editor {

class EditorSession;
class SequenceSurface;
class TimelineInputState;
struct Clip;
struct TimelineDropPresentation;

class TimelineSurfaceRenderer {
public:
    static constexpr const char* kEmptyTimelineText = "Drag media, titles, or audio from the Library to begin";

    TimelineSurfaceRenderer(SequenceSurface& view, EditorSession& session);
    ~TimelineSurfaceRenderer();
    TimelineSurfaceRenderer(const TimelineSurfaceRenderer&) = delete;
    TimelineSurfaceRenderer& operator=(const TimelineSurfaceRenderer&) = delete;

    // `drop` is absent while nothing is dragged in; `razorPreviewFrame` is where the blade would cut.
    void draw(QPainter& painter, const TimelineInputState& input, std::optional<int64_t> razorPreviewFrame,
              const TimelineDropPresentation* drop, const std::optional<InsertRipplePreview>& rippleInsertPreview,
              QRectF dirtyRect);

    // The clips of one track (sorted, not overlapping) worth looking at for a visible rectangle:
    // one more on each side than the clips starting inside it; all of them when the numbers are unusable.
    static std::pair<std::size_t, std::size_t> visibleClipRange(const std::vector<Clip>& clips, QRectF visible,
                                                                double pixelsPerFrame, double headerWidth);
    // The media of the clips on screen.
    std::set<std::string> visibleMediaRefs(const TimelineMath& geometry, QRectF visible) const;

    const std::map<std::string, QRectF>& placedClipRects() const { return placed_; }
    // The placeholder views over clips whose media is still being made, by clip id.
    const std::map<std::string, QWidget*>& generatingOverlays() const { return generatingOverlays_; }

private:
    void drawEmptyTimelineText(QPainter& painter, QRectF visible, const TimelineDropPresentation* drop) const;
    void drawLaneDivider(QPainter& painter, const TimelineMath& geometry) const;
    void drawSelectedGap(QPainter& painter, const TimelineMath& geometry) const;
    void placeGeneratingOverlays(const TimelineMath& geometry, double bandTop);
    void drawRangeInRuler(QPainter& painter, const TimelineMath& geometry, QRectF band) const;
    void drawMarkers(QPainter& painter, const TimelineMath& geometry, QRectF visible) const;

    SequenceSurface& view_;
    EditorSession& session_;
    TimelineClipPass clipPass_;
    TimelineDragPreviewPainter dragPainter_;
    std::map<std::string, QRectF> placed_;
    std::map<std::string, QWidget*> generatingOverlays_;
};

}  // namespace klavora::editor
