// Rippling edge trims: the room sync-locked tracks leave, the clips that follow an edit, and plans
// for trailing and leading edges with speed, linked partners and the one-frame minimum.
#include "KlavoraEditor/engine/session/EdgeRippleTrim.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::makeClip;
using testing::makeTrack;

Track locked(std::string id, std::vector<Clip> clips) {
    Track track = makeTrack(std::move(id), std::move(clips));
    track.syncLocked = true;
    return track;
}

TEST(EdgeRippleTrim, PullIsLimitedByTheEmptiestSyncLockedTrack) {
    const std::vector<Track> tracks{locked("S", {makeClip("p", 0, 100), makeClip("q", 110, 90)})};
    EXPECT_EQ(clampPullDelta(-30, tracks, {}, 105), (std::pair<int64_t, std::optional<int64_t>>{-10, 100}));
    EXPECT_EQ(clampPullDelta(-5, tracks, {}, 105), (std::pair<int64_t, std::optional<int64_t>>{-5, std::nullopt}));
    EXPECT_EQ(clampPullDelta(20, tracks, {}, 105).first, 20);
    EXPECT_EQ(clampPullDelta(-30, tracks, {"q"}, 105).first, -30);  // a track holding an anchor sets no limit

    const std::vector<Clip> clips{makeClip("a", 90, 20), makeClip("b", 100, 10), makeClip("c", 150, 5)};
    EXPECT_EQ(insertShifts(clips, 100, 25, {"c"}), (std::vector<RippleShift>{{"b", 125}}));
}

class EdgeRippleSessionTest : public ::testing::Test {
protected:
    EdgeRippleSessionTest() {
        Timeline timeline;
        timeline.id = "T";
        Clip a = makeClip("a", 0, 50);
        a.speed = 2;
        a.trimStartFrame = 40;
        a.trimEndFrame = 40;
        Clip sound = makeClip("s", 0, 50, MediaKind::audio);
        sound.trimEndFrame = 6;
        a.linkGroupId = sound.linkGroupId = "L";
        Track video = makeTrack("V", {a, makeClip("b", 50, 20)});
        video.syncLocked = false;
        Track audio = makeTrack("A", {sound, makeClip("t", 60, 10, MediaKind::audio)}, MediaKind::audio);
        audio.syncLocked = false;
        timeline.tracks = {video, audio};
        fixture.session->setActiveTimeline(timeline);
    }
    EditorSession& session() { return *fixture.session; }
    testing::SessionFixture fixture;
};

TEST_F(EdgeRippleSessionTest, LeadingEdgeOfAFastClipKeepsItsStartAndPullsTheRest) {
    const auto plan = planEdgeRipple(session(), "a", false, 10, false);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->durationDelta, -10);
    ASSERT_EQ(plan->resizes.size(), 1u);
    EXPECT_EQ(plan->resizes[0].trimStart, 60);  // 10 frames at speed 2
    EXPECT_EQ(plan->resizes[0].duration, 40);
    applyEdgeRipple(session(), *plan, false);
    EXPECT_EQ(session().findClip("a")->startFrame, 0);
    EXPECT_EQ(session().findClip("a")->durationFrames, 40);
    EXPECT_EQ(session().findClip("b")->startFrame, 40);
    EXPECT_EQ(session().findClip("t")->startFrame, 60);  // another track, not sync-locked
}

TEST_F(EdgeRippleSessionTest, LinkedPartnersTakeTheSmallestChangeAndNothingDropsBelowOneFrame) {
    // Extending the end by 10: the sound has only 6 source frames left, so both grow by 6.
    const auto plan = planEdgeRipple(session(), "a", true, 10, true);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->durationDelta, 6);
    EXPECT_EQ(plan->resizes.size(), 2u);
    EXPECT_EQ(plan->shifts, (std::vector<RippleShift>{{"b", 56}, {"t", 66}}));
    const auto shrink = planEdgeRipple(session(), "a", true, -500, false);
    ASSERT_TRUE(shrink);
    EXPECT_EQ(shrink->resizes[0].duration, 1);
    EXPECT_FALSE(planEdgeRipple(session(), "a", true, 0, false));
    EXPECT_FALSE(planEdgeRipple(session(), "nope", true, 5, false));
}

}  // namespace
}  // namespace klavora::editor
