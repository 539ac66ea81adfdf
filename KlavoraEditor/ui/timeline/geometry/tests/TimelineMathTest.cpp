// The timeline's coordinate rules: frames to x and back (truncating), lanes with their gaps, clip
// rectangles inside and outside the lanes, and where a drag over the lanes would drop.
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include "KlavoraEditor/core/model/Track.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>

namespace klavora::editor {
namespace {

TimelineMath lanes(std::vector<double> heights, double ppf = 2) {
    return TimelineMath::fromHeights(ppf, std::move(heights), QRectF(0, 0, 800, 400), 12);
}

TEST(TimelineMath, LanesStartBelowTheBandsAndAreSixPointsApart) {
    const TimelineMath m = lanes({60, 40});
    EXPECT_EQ(m.cumulativeY, (std::vector<double>{52, 118}));
    EXPECT_EQ(m.laneIndexAt(10), 0u);     // ruler band
    EXPECT_EQ(m.laneIndexAt(111.9), 0u);
    EXPECT_EQ(m.laneIndexAt(115), 1u);    // the gap belongs to the lower lane
    EXPECT_EQ(m.laneIndexAt(500), 1u);    // below everything: the last lane
    EXPECT_EQ(lanes({60}).laneIndexAt(112), 0u);
    EXPECT_EQ(lanes({}).laneIndexAt(80), 0u);
}

TEST(TimelineMath, FramesAndXTruncate) {
    const TimelineMath m = lanes({60});
    EXPECT_DOUBLE_EQ(m.xForFrame(10), 32);
    EXPECT_EQ(m.frameUnder(32), 10);
    EXPECT_EQ(m.frameUnder(33.9), 10);
    EXPECT_EQ(m.frameUnder(5), 0);
    EXPECT_EQ(m.frameAt(212, 100), 100);
    EXPECT_EQ(m.frameAt(212.5, 100), std::nullopt);
    EXPECT_EQ(m.frameAt(11.9, 100), std::nullopt);
    EXPECT_EQ(m.frameAt(50, 0), std::nullopt);
}

TEST(TimelineMath, ClipRectsInsideAndOutsideTheLanes) {
    const TimelineMath m = lanes({60, 40});
    EXPECT_EQ(m.clipRect(10, 5, 1), QRectF(32, 119, 10, 38));
    EXPECT_EQ(m.clipRect(0, 0, 0).width(), 0);
    for (int64_t lane : {int64_t{-1}, int64_t{2}}) EXPECT_EQ(m.clipRect(0, 1, lane), QRectF(12, 25, 2, 48));
}

TEST(TimelineMath, DropTargetsAroundTheGaps) {
    using T = LaneDropTarget;
    const TimelineMath two = lanes({60, 40});
    const struct { double y; T target; } cases[] = {
        {10, T::newTrackAt(0)},        {103.9, T::existingTrack(0)}, {104, T::newTrackAt(1)},
        {126, T::newTrackAt(1)},       {126.1, T::existingTrack(1)}, {158, T::newTrackAt(2)},
    };
    for (const auto& c : cases) EXPECT_EQ(two.dropTargetAt(c.y), c.target) << "y " << c.y;
    EXPECT_EQ(lanes({60}).dropTargetAt(111.9), T::existingTrack(0));
    EXPECT_EQ(lanes({60}).dropTargetAt(112), T::newTrackAt(1));
    EXPECT_EQ(lanes({}).dropTargetAt(300), T::newTrackAt(0));

    EXPECT_EQ(two.newLaneY(T::newTrackAt(0), 50), 2);
    EXPECT_EQ(two.newLaneY(T::newTrackAt(1), 50), 68);
    EXPECT_EQ(two.newLaneY(T::newTrackAt(2), 50), 158);
    EXPECT_EQ(two.newLaneY(T::existingTrack(0), 50), std::nullopt);
    EXPECT_EQ(lanes({}).newLaneY(T::newTrackAt(0), 50), 52);

    const std::unordered_set<T> keys{T::existingTrack(2), T::newTrackAt(2)};
    EXPECT_EQ(keys.size(), 2u);
}

TEST(TimelineMath, BuiltFromTheSessionsZoomAndTracks) {
    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    session.zoomScale.set(4);
    const std::size_t tracks = session.activeTimeline().tracks.size();
    const TimelineMath m = TimelineMath::build(session, QRectF(0, 0, 100, 100), TimelineMath::kSurfaceHeaderWidth);
    EXPECT_EQ(m.pixelsPerFrame, 4);
    EXPECT_EQ(m.trackCount, static_cast<int64_t>(tracks));
    EXPECT_DOUBLE_EQ(m.xForFrame(1), 16);
}

}  // namespace
}  // namespace klavora::editor
