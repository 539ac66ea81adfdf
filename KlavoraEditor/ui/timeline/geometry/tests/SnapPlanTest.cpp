// The snapping rule: reach in points at the zoom, the playhead's wider reach, the sticky hold, tie
// order, candidate order and the trimmed edge's own frame left out; marked ranges read in order.
#include "KlavoraEditor/ui/timeline/geometry/SequenceRangeReading.h"
#include "KlavoraEditor/ui/timeline/geometry/SnapPlan.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Kind = SnapPlan::SnapCandidate::Kind;

Clip clipAt(std::string id, int64_t start, int64_t duration) {
    Clip c;
    c.id = std::move(id);
    c.startFrame = start;
    c.durationFrames = duration;
    return c;
}

TEST(SnapPlan, CandidatesInOrderWithExclusionsAndMarkers) {
    Track a{"A", MediaKind::video, false, false, true, {clipAt("x", 0, 10), clipAt("y", 20, 5)}, 60};
    Track b{"B", MediaKind::audio, false, false, true, {clipAt("z", 3, 4)}, 46};
    const std::vector<SequenceCue> markers{SequenceCue{"m", 40, "M"}};
    const auto all = SnapPlan::candidates({a, b}, 7, {}, true, markers);
    const std::vector<SnapPlan::SnapCandidate> expected{{7, Kind::playhead},  {0, Kind::clipEdge},
                                                        {10, Kind::clipEdge}, {20, Kind::clipEdge},
                                                        {25, Kind::clipEdge}, {3, Kind::clipEdge},
                                                        {7, Kind::clipEdge},  {40, Kind::clipEdge}};
    EXPECT_EQ(all, expected);
    const auto some = SnapPlan::candidates({a, b}, 7, {"y"}, false, {});
    EXPECT_EQ(some.size(), 4u);
    EXPECT_EQ(SnapPlan::withoutFrame(all, 7).size(), 6u);
    EXPECT_EQ(SnapPlan::withoutFrame(all, 7).front(), (SnapPlan::SnapCandidate{0, Kind::clipEdge}));
}

TEST(SnapPlan, ReachIsMeasuredInPointsAtTheZoom) {
    const struct {
        int64_t proposed;
        Kind kind;
        bool snaps;
    } cases[] = {{105, Kind::clipEdge, true}, {106, Kind::clipEdge, false}, {94, Kind::clipEdge, false},
                 {106, Kind::playhead, true}, {107, Kind::playhead, false}};
    for (const auto& c : cases) {
        SnapPlan::SnapHold hold;
        const auto result = SnapPlan::snap(c.proposed, {0}, {{100, c.kind}}, hold, 2);
        EXPECT_EQ(result.has_value(), c.snaps) << c.proposed;
        EXPECT_EQ(hold.currentlySnappedTo.has_value(), c.snaps);
        if (result) {
            EXPECT_TRUE(result->isNew);
        }
    }
    SnapPlan::SnapHold hold;
    EXPECT_FALSE(SnapPlan::snap(100, {}, {{100, Kind::clipEdge}}, hold, 2));
}

TEST(SnapPlan, HoldStaysWithinThirteenPointsWhileTheFrameIsACandidate) {
    SnapPlan::SnapHold hold;
    std::vector<SnapPlan::SnapCandidate> candidates{{100, Kind::clipEdge}, {110, Kind::clipEdge}};
    ASSERT_EQ(SnapPlan::snap(103, {0}, candidates, hold, 2)->frame, 100);
    // 106.5 is nearer to 110 but the hold (6.5 frames = 13 points) keeps 100.
    const auto held = SnapPlan::snap(106, {0}, candidates, hold, 2);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->frame, 100);
    EXPECT_FALSE(held->isNew);
    const auto released = SnapPlan::snap(107, {0}, candidates, hold, 2);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->frame, 110);
    EXPECT_TRUE(released->isNew);
    // The held frame vanished: the hold goes at the next event.
    const auto gone = SnapPlan::snap(109, {0}, {{100, Kind::clipEdge}}, hold, 2);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(hold.currentlySnappedTo);
}

TEST(SnapPlan, TiesKeepTheEarliestProbeAndCandidate) {
    SnapPlan::SnapHold hold;
    const auto playheadFirst =
        SnapPlan::snap(50, {0}, {{53, Kind::playhead}, {47, Kind::clipEdge}, {53, Kind::clipEdge}}, hold, 1);
    EXPECT_EQ(playheadFirst->frame, 53);
    hold.clear();
    // The lead's probes are near nothing; a companion's end (offset 30) is 2 frames from a marker.
    const auto companion = SnapPlan::snap(10, {0, 8, 22, 30}, {{42, Kind::clipEdge}, {80, Kind::clipEdge}}, hold, 1);
    ASSERT_TRUE(companion);
    EXPECT_EQ(companion->probeOffset, 30);
    EXPECT_EQ(companion->frame - companion->probeOffset, 12);
    EXPECT_EQ(hold.currentProbeOffset, 30);
}

TEST(SequenceRangeReading, EndsAreReadInOrderAndEqualEndsAreNoRange) {
    EXPECT_EQ(orderedRange(SequenceRangeSelection{90, 30}), (FrameRange{30, 90}));
    EXPECT_EQ(orderedRange(SequenceRangeSelection{30, 90}), (FrameRange{30, 90}));
    EXPECT_EQ(orderedRange(SequenceRangeSelection{5, 5}), std::nullopt);
    EXPECT_EQ(orderedRange(std::optional<SequenceRangeSelection>{}), std::nullopt);
}

}  // namespace
}  // namespace klavora::editor
