// A copied timeline's fresh identities with its groups kept together, and whether tracks carry sound.
#include "KlavoraEditor/engine/editplanning/nest/TimelineContent.h"
#include "KlavoraEditor/engine/editplanning/nest/TimelineFreshIdentities.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

#include <set>

namespace klavora::editor {
namespace {

using testing::makeClip;
using testing::makeTrack;

TEST(TimelineContent, FreshIdentitiesKeepGroupsTogetherUnderNewNames) {
    Clip picture = makeClip("p", 0, 30);
    Clip sound = makeClip("s", 0, 30, MediaKind::audio);
    Clip caption = makeClip("c", 0, 30, MediaKind::text);
    Clip loose = makeClip("l", 30, 30);
    picture.linkGroupId = sound.linkGroupId = "L";
    caption.captionGroupId = "C";
    Timeline timeline = testing::makeTimeline(
        "T", {makeTrack("V", MediaKind::video, {picture, loose}), makeTrack("X", MediaKind::text, {caption}),
              makeTrack("A", MediaKind::audio, {sound})});
    timeline.markers = {SequenceCue{"M", 10, "Marker"}};

    const Timeline fresh = withFreshIdentities(timeline);
    EXPECT_EQ(fresh.id, "T");
    std::set<std::string> old{"V", "X", "A", "p", "s", "c", "l", "M", "L", "C"};
    EXPECT_FALSE(old.contains(fresh.markers[0].id));
    for (const Track& track : fresh.tracks) {
        EXPECT_FALSE(old.contains(track.id));
        for (const Clip& clip : track.clips) EXPECT_FALSE(old.contains(clip.id));
    }
    const auto& group = fresh.tracks[0].clips[0].linkGroupId;
    ASSERT_TRUE(group);
    EXPECT_FALSE(old.contains(*group));
    EXPECT_EQ(fresh.tracks[2].clips[0].linkGroupId, group);
    EXPECT_FALSE(fresh.tracks[0].clips[1].linkGroupId);
    ASSERT_TRUE(fresh.tracks[1].clips[0].captionGroupId);
    EXPECT_NE(fresh.tracks[1].clips[0].captionGroupId, group);
}

TEST(TimelineContent, OnlyAnAudioTrackWithAClipCarriesSound) {
    EXPECT_FALSE(hasAudioContent({}));
    EXPECT_FALSE(hasAudioContent({makeTrack("A", MediaKind::audio, {}),
                                  makeTrack("V", MediaKind::video, {makeClip("v", 0, 10, MediaKind::audio)})}));
    EXPECT_TRUE(hasAudioContent({makeTrack("A", MediaKind::audio, {makeClip("v", 0, 10, MediaKind::video)})}));
}

}  // namespace
}  // namespace klavora::editor
