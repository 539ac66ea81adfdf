#include "KlavoraEditor/engine/session/LaneDropPlan.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeTrack;
using Kind = LaneDropTarget::Kind;

LaneDropTarget on(int64_t index) { return {Kind::existingTrack, index}; }
LaneDropTarget at(int64_t index) { return {Kind::newTrackAt, index}; }

std::shared_ptr<LibraryAsset> asset(const std::string& id, MediaKind type, bool sound, double seconds = 2) {
    auto made = std::make_shared<LibraryAsset>();
    made->id = id;
    made->type = type;
    made->hasAudio = sound;
    made->durationSeconds = seconds;
    return made;
}

// Picture lanes 0 and 1, sound lanes 2 and 3.
std::vector<Track> fourLanes() {
    return {makeTrack("v0", {}), makeTrack("v1", {}), makeTrack("a2", {}, MediaKind::audio),
            makeTrack("a3", {}, MediaKind::audio)};
}

TEST(LaneDropPlan, DropsOnTheWrongSideOfTheBoundaryAreMirrored) {
    const auto tracks = fourLanes();
    // target, picture lane, sound lane
    const std::vector<std::tuple<LaneDropTarget, LaneDropTarget, LaneDropTarget>> cases = {
        {on(2), on(1), on(2)}, {on(3), on(0), on(3)}, {on(0), on(0), on(3)}, {on(1), on(1), on(2)},
        {at(4), at(0), at(4)}, {at(1), at(1), at(3)}, {at(0), at(0), at(4)}, {on(9), at(0), at(4)},
    };
    for (const auto& [target, picture, sound] : cases) {
        EXPECT_EQ(visualDropLane(target, tracks, 4, 2), picture) << target.index;
        EXPECT_EQ(audioDropLane(target, tracks, 4, 2), sound) << target.index;
    }
    const std::vector<Track> picturesOnly = {makeTrack("v0", {}), makeTrack("v1", {})};
    EXPECT_EQ(audioDropLane(on(1), picturesOnly, 2, 2), at(2));
    EXPECT_EQ(audioDropLane(on(0), {}, 0, 0), at(1));
    EXPECT_EQ(visualDropLane(on(0), {}, 0, 0), at(0));
    EXPECT_EQ(shiftedAudioDropTarget(at(0), on(2)), on(3));
    EXPECT_EQ(shiftedAudioDropTarget(on(0), on(2)), on(2));
}

TEST(LaneDropPlan, PlacementsFollowOneAnotherAndNewTracksAreInserted) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    auto timeline = s.activeTimeline();
    timeline.fps = 30;
    timeline.tracks.clear();
    s.assignTimelines({timeline});
    const auto plan = LaneDropPlan::make(s, on(0),
                                         {asset("clip", MediaKind::video, true), asset("still", MediaKind::image, false),
                                          asset("music", MediaKind::audio, true), asset("blip", MediaKind::audio, true, 0.01)},
                                         100);
    ASSERT_EQ(plan.placements.size(), 4u);
    EXPECT_EQ(plan.placements[1].startFrame, 160);
    EXPECT_EQ(plan.placements[2].startFrame, 220);
    EXPECT_EQ(plan.placements[3].durationFrames, 1);
    EXPECT_EQ(plan.visualAssets().size(), 2u);
    EXPECT_EQ(plan.audioOnlyAssets().size(), 2u);
    EXPECT_EQ(plan.audioOnlyFrames(), 61);
    // An empty timeline: a new picture track at 0, a new sound track right after it.
    const auto [picture, sound] = resolveLaneDropTargets(s, plan.visualTarget, plan.audioTarget);
    EXPECT_EQ(picture, 0);
    EXPECT_EQ(sound, 1);
    ASSERT_EQ(s.activeTimeline().tracks.size(), 2u);
    EXPECT_EQ(s.activeTimeline().tracks[1].type, MediaKind::audio);

    const auto still = LaneDropPlan::make(s, on(0), {asset("still", MediaKind::image, false)}, 0);
    EXPECT_FALSE(still.audioTarget);
    EXPECT_FALSE(LaneDropPlan::make(s, on(0), {asset("mute", MediaKind::video, false)}, 0).audioTarget);
}

// Pasting a video with sound while a clip on the last sound lane is selected: the picture goes to the
// picture lane mirrored across the boundary, the sound stays on that lane.
TEST(LaneDropPlan, PasteMediaKeepsPicturesAndSoundOnTheirSides) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    auto timeline = s.activeTimeline();
    timeline.tracks = fourLanes();
    timeline.tracks[3].clips = {test_support::makeClip("held", 0, 10, MediaKind::audio)};
    s.assignTimelines({timeline});
    auto clip = asset("clip", MediaKind::video, true);
    s.setMediaAssets({clip});
    s.selectedClipIds.set({"held"});
    s.pasteMediaAssets({clip}, 100);
    const auto& tracks = s.activeTimeline().tracks;  // the lanes left empty are pruned
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].id, "v0");
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    EXPECT_EQ(tracks[0].clips[0].mediaRef, "clip");
    EXPECT_EQ(tracks[1].id, "a3");
    ASSERT_EQ(tracks[1].clips.size(), 2u);
    EXPECT_EQ(tracks[1].clips[1].linkGroupId, tracks[0].clips[0].linkGroupId);
}

}  // namespace
}  // namespace klavora::editor
