#pragma once
// The transient feedback drawn over the clips while something is dragged: the gaps a ripple insert
// would open, the time badge of a clip move, the insertion marker and "Insert" pill of a drop, ghost
// cards of dragged media, the target of a library item, the marquee, the line of a new track and the
// blade preview. Stateless: every call draws from the scene it is given, in surface coordinates.

#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineDropPresentation.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineRenderScene.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

namespace klavora::editor {

class TimelineDragPreviewPainter {
public:
    // Everything, in the order the renderer draws it after the clips; `razorPreviewFrame` is the
    // input controller's blade preview.
    void paintAfterClips(const TimelineRenderScene& scene, std::optional<int64_t> razorPreviewFrame) const;

    void paintRippleInsertPreview(const std::map<int64_t, FrameRange>& gapsByLane,
                                  const std::map<LaneDropTarget, FrameRange>& gapsByNewLane,
                                  const TimelineRenderScene& scene) const;
    void paintLabelPill(const QString& text, int64_t frame, const TimelineRenderScene& scene, bool outlined) const;
    void paintMoveDeltaBadge(const TimelineRenderScene& scene) const;
    void paintInsertionMarker(int64_t frame, const TimelineRenderScene& scene) const;

    void paintAssetDropGhosts(const TimelineDropPresentation& drop, const TimelineRenderScene& scene) const;
    void paintLibraryDropPreview(const TimelineDropPresentation& drop, const TimelineRenderScene& scene) const;
    void paintMarquee(const TimelineRenderScene& scene) const;
    void paintNewTrackLine(const TimelineRenderScene& scene) const;
    void paintRazorPreview(int64_t frame, const TimelineRenderScene& scene) const;

    // The band a clip at `startFrame` would take on an existing lane or in a new lane's slot.
    static QRectF ghostLaneRect(const TimelineMath& geometry, LaneDropTarget lane, int64_t startFrame,
                                int64_t durationFrames);
    // The y of the boundary where a new track at `index` would appear.
    static double newTrackBoundaryY(const TimelineMath& geometry, int64_t index);
    // "00:00:01:12  +12f": the timecode of the frame, then the signed offset.
    static QString moveBadgeText(int64_t targetFrame, int64_t deltaFrames, int64_t fps);

    static constexpr double kGhostAlpha = 0.5;
};

}  // namespace klavora::editor
