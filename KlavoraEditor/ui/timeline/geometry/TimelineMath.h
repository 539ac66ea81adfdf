#pragma once
// The one definition of the timeline's coordinate system: where frame f lies on the x axis, which
// frame or lane a pointer position falls on, and where each lane lies vertically. Everything that
// draws or hit-tests on the timeline builds one for that single job (every event, every paint) and
// drops it, so a clip is drawn exactly where a click finds it and zoom or track changes need no
// invalidation. Coordinates are points in the building view's space, y growing downwards.

#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace klavora::editor {

class EditorSession;
struct Clip;

struct TimelineMath {
    static constexpr double kSurfaceHeaderWidth = 12;  // on the timeline surface and its overlays
    static constexpr double kRulerBandHeight = 24;
    static constexpr double kFirstLaneTop = 52;  // ruler band plus the 28-point band below it
    static constexpr double kLaneGap = 6;
    static constexpr double kOutsideLaneClipHeight = 48;
    static constexpr double kNewLaneSlotOffset = 50;  // painters place a pending lane's slot with this

    double pixelsPerFrame = 1;
    double headerWidth = 0;
    double rulerBandHeight = kRulerBandHeight;
    int64_t trackCount = 0;
    std::vector<double> trackHeights;
    QRectF bounds;
    std::vector<double> cumulativeY;

    // Reads the session's zoom (an observed read) and the active timeline's track heights.
    static TimelineMath build(const EditorSession& session, QRectF bounds, double headerWidth);
    // The same from plain values (the track header column, tests).
    static TimelineMath fromHeights(double pixelsPerFrame, std::vector<double> trackHeights, QRectF bounds,
                                    double headerWidth);

    double xForFrame(int64_t frame) const { return headerWidth + pixelsPerFrame * static_cast<double>(frame); }
    // Truncates toward zero; everything left of the origin is frame 0.
    int64_t frameUnder(double x) const;
    // Absent outside [origin, x of maxFrame], for maxFrame < 1 or an unusable zoom.
    std::optional<int64_t> frameAt(double x, int64_t maxFrame) const;
    std::size_t laneIndexAt(double y) const;
    double laneTop(std::size_t lane) const { return cumulativeY[lane]; }
    double laneBottom(std::size_t lane) const { return cumulativeY[lane] + trackHeights[lane]; }
    // The clip drawn in `lane`, which during a drag may differ from the clip's own track.
    QRectF clipRect(const Clip& clip, int64_t lane) const;
    QRectF clipRect(int64_t startFrame, int64_t durationFrames, int64_t lane) const;

    LaneDropTarget dropTargetAt(double y) const;
    // The y at which a pending new lane's slot is drawn; absent for an existing lane.
    std::optional<double> newLaneY(const LaneDropTarget& target, double offset) const;
};

}  // namespace klavora::editor
