#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace klavora::editor {

TimelineMath TimelineMath::fromHeights(double pixelsPerFrame, std::vector<double> trackHeights, QRectF bounds,
                                       double headerWidth) {
    TimelineMath m;
    m.pixelsPerFrame = pixelsPerFrame;
    m.headerWidth = headerWidth;
    m.bounds = bounds;
    m.trackCount = static_cast<int64_t>(trackHeights.size());
    m.trackHeights = std::move(trackHeights);
    double y = kFirstLaneTop;
    m.cumulativeY.reserve(m.trackHeights.size());
    for (double height : m.trackHeights) {
        m.cumulativeY.push_back(y);
        y += height + kLaneGap;
    }
    return m;
}

TimelineMath TimelineMath::build(const EditorSession& session, QRectF bounds, double headerWidth) {
    std::vector<double> heights;
    const Timeline& timeline = session.activeTimeline();
    heights.reserve(timeline.tracks.size());
    for (const Track& track : timeline.tracks) heights.push_back(track.displayHeight);
    return fromHeights(session.zoomScale.get(), std::move(heights), bounds, headerWidth);
}

int64_t TimelineMath::frameUnder(double x) const {
    const double quotient = std::trunc((x - headerWidth) / pixelsPerFrame);
    // The zoom range keeps the quotient finite; anything else is a broken caller, not user input.
    if (!std::isfinite(quotient) || quotient >= 9.2e18) std::abort();
    return quotient <= 0 ? 0 : static_cast<int64_t>(quotient);
}

std::optional<int64_t> TimelineMath::frameAt(double x, int64_t maxFrame) const {
    if (!(pixelsPerFrame > 0) || !std::isfinite(pixelsPerFrame) || maxFrame < 1) return std::nullopt;
    if (x < headerWidth || x > headerWidth + pixelsPerFrame * static_cast<double>(maxFrame)) return std::nullopt;
    const int64_t frame = frameUnder(x);
    return frame > maxFrame ? maxFrame : frame;
}

std::size_t TimelineMath::laneIndexAt(double y) const {
    for (std::size_t i = 0; i < trackHeights.size(); ++i)
        if (y < laneBottom(i)) return i;
    return trackHeights.empty() ? 0 : trackHeights.size() - 1;
}

QRectF TimelineMath::clipRect(int64_t startFrame, int64_t durationFrames, int64_t lane) const {
    const bool inside = lane >= 0 && lane < trackCount;
    const double top = inside ? cumulativeY[static_cast<std::size_t>(lane)] : rulerBandHeight;
    const double height = inside ? trackHeights[static_cast<std::size_t>(lane)] - 2 : kOutsideLaneClipHeight;
    return {xForFrame(startFrame), top + 1, pixelsPerFrame * static_cast<double>(durationFrames), height};
}

QRectF TimelineMath::clipRect(const Clip& clip, int64_t lane) const {
    return clipRect(clip.startFrame, clip.durationFrames, lane);
}

LaneDropTarget TimelineMath::dropTargetAt(double y) const {
    const std::size_t n = trackHeights.size();
    if (n < 1 || y < laneTop(0)) return LaneDropTarget::newTrackAt(0);
    // Between two lanes: the last 8 points of the upper one, the gap and the first 8 of the lower.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (laneBottom(i) - 8 <= y && y <= laneTop(i + 1) + 8)
            return LaneDropTarget::newTrackAt(static_cast<int64_t>(i + 1));
    if (y >= laneBottom(n - 1)) return LaneDropTarget::newTrackAt(static_cast<int64_t>(n));
    for (std::size_t i = 0; i < n; ++i)
        if (y < laneBottom(i)) return LaneDropTarget::existingTrack(static_cast<int64_t>(i));
    return LaneDropTarget::existingTrack(static_cast<int64_t>(n - 1));
}

std::optional<double> TimelineMath::newLaneY(const LaneDropTarget& target, double offset) const {
    if (!target.isNewTrack()) return std::nullopt;
    const int64_t i = target.index;
    const int64_t n = trackCount;
    double base = 0;
    if (n == 0) base = rulerBandHeight + 28;
    else if (i <= 0) base = laneTop(0);
    else if (i < n) base = laneTop(static_cast<std::size_t>(i));
    else base = laneBottom(static_cast<std::size_t>(n - 1));
    // Before an existing lane the slot reaches up into the lane above; after the last it sits below.
    return i < n ? base - offset : base;
}

}  // namespace klavora::editor
