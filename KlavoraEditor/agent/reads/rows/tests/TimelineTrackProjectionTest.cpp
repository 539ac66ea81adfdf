#include "KlavoraEditor/agent/reads/rows/TimelineTrackProjection.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

using testing::makeClip;
using testing::makeTrack;

TEST(TimelineTrackProjection, LinkedSoundFoldsIntoItsPictureAndTracksShowWhatDiffers) {
    Clip picture = makeClip("v", 0, 30);
    Clip sound = makeClip("s", 0, 30, MediaKind::audio);
    sound.mediaRef = picture.mediaRef;
    picture.linkGroupId = sound.linkGroupId = "L";
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {picture}), makeTrack("t1", {}), makeTrack("t2", {sound}, MediaKind::audio)};
    timeline.tracks[1].syncLocked = false;
    const Json rows = projectTimelineTracks(timeline, false);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["clips"][0]["audio"]["id"], "s");
    EXPECT_EQ(rows[0]["label"], "V2");
    EXPECT_EQ(rows[0]["trackId"], "t0");
    EXPECT_FALSE(rows[0].contains("syncLocked"));
    EXPECT_FALSE(rows[0].contains("laneHeight"));
    EXPECT_EQ(rows[1]["syncLocked"], false);
    EXPECT_FALSE(rows[2].contains("clips"));
    EXPECT_EQ(rows[2]["linkedClips"], 1);
    EXPECT_EQ(rows[2]["label"], "A1");
}

TEST(TimelineTrackProjection, ThreeMembersOrTwoSoundsAreNotFolded) {
    Clip a = makeClip("a", 0, 10, MediaKind::audio), b = makeClip("b", 0, 10, MediaKind::audio);
    a.linkGroupId = b.linkGroupId = "L";
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {a}, MediaKind::audio), makeTrack("t1", {b}, MediaKind::audio)};
    auto rows = projectTimelineTracks(timeline, false);
    EXPECT_EQ(rows[0]["clips"].size(), 1u);
    EXPECT_EQ(rows[1]["clips"].size(), 1u);

    Clip v = makeClip("v", 0, 10);
    v.linkGroupId = "L";
    timeline.tracks.insert(timeline.tracks.begin(), makeTrack("tv", {v}));
    rows = projectTimelineTracks(timeline, false);
    EXPECT_FALSE(rows[0]["clips"][0].contains("audio"));
    EXPECT_EQ(rows[1]["clips"].size(), 1u);
}

TEST(TimelineTrackProjection, WindowListsTouchingClipsAndCountsTheRest) {
    Timeline timeline;
    timeline.tracks = {makeTrack("t0", {makeClip("a", 0, 30), makeClip("b", 50, 30)}), makeTrack("t1", {makeClip("c", 0, 30), makeClip("d", 20, 60)})};
    const Json rows = projectTimelineTracks(timeline, std::pair<std::int64_t, std::int64_t>{30, 50}, false);
    EXPECT_FALSE(rows[0].contains("clips"));
    EXPECT_EQ(rows[0]["totalClips"], 2);
    EXPECT_EQ(rows[0]["gaps"], (Json{{30, 50}}));
    ASSERT_EQ(rows[1]["clips"].size(), 1u);
    EXPECT_EQ(rows[1]["clips"][0]["id"], "d");
    EXPECT_FALSE(rows[1].contains("gaps"));  // [0, 30] and [20, 80] overlap
}

TEST(TimelineTrackProjection, CaptionsAreSummarisedAndGradesShowAsColor) {
    Clip title = makeClip("t", 0, 10, MediaKind::text);
    Clip c1 = makeClip("c1", 0, 10, MediaKind::text), c2 = makeClip("c2", 10, 10, MediaKind::text);
    c1.captionGroupId = c2.captionGroupId = "G";
    c1.mediaRef = c2.mediaRef = "";  // captions play no media
    c1.textContent = "hello";
    c2.textContent = "there";
    Clip graded = makeClip("g", 0, 10);
    graded.effects = std::vector<Effect>{{"e", "grade.exposure", true, {{"stops", EffectSetting{0.5, std::nullopt, std::nullopt, std::nullopt}}}, 2}};
    Timeline timeline;
    timeline.tracks = {makeTrack("cap", {c1, c2}), makeTrack("pic", {graded, title})};
    const Json rows = projectTimelineTracks(timeline, false);
    EXPECT_FALSE(rows[0].contains("clips"));
    EXPECT_EQ(rows[0]["captionGroups"][0]["clipCount"], 2);
    EXPECT_FALSE(rows[0].contains("gaps"));
    EXPECT_EQ(rows[1]["clips"][0]["color"], (Json{{"adjustments", {{"exposure", 0.5}}}}));
}

}  // namespace
}  // namespace klavora::editor
