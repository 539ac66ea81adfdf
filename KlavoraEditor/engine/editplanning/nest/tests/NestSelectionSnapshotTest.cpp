// The selection taken lane by lane and the child timeline built from it.
#include "KlavoraEditor/engine/editplanning/nest/NestSelectionSnapshot.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

#include <set>

namespace klavora::editor {
namespace {

using test_support::makeClip;

// A parent track with settings the child must not copy.
Track track(const std::string& id, std::vector<Clip> clips, MediaKind kind = MediaKind::video) {
    Track made = test_support::makeTrack(id, kind, std::move(clips));
    made.syncLocked = false;
    made.muted = kind == MediaKind::audio;
    made.hidden = kind != MediaKind::audio;
    made.displayHeight = 99;
    return made;
}

// Picture on track 0 (100-160, linked to sound on track 3), a title on track 2 (130-200) with a gap
// before a second title (260-300), nothing selected on track 1.
Timeline parent() {
    Timeline timeline;
    timeline.id = "P";
    timeline.fps = 25;
    timeline.width = 1280;
    timeline.height = 720;
    timeline.settingsConfigured = true;
    timeline.folderId = "F";
    timeline.markers.push_back(SequenceCue{});
    Clip picture = makeClip("v", 100, 60);
    picture.linkGroupId = "L";
    Clip sound = makeClip("a", 100, 60, MediaKind::audio);
    sound.linkGroupId = "L";
    Clip title = makeClip("t1", 130, 70, MediaKind::text);
    title.textContent = "Hello";
    title.captionGroupId = "C";
    Clip later = makeClip("t2", 260, 40, MediaKind::text);
    later.captionGroupId = "C";
    timeline.tracks = {track("V0", {makeClip("before", 0, 100), picture}), track("V1", {makeClip("other", 120, 30)}),
                       track("V2", {title, later}), track("A0", {sound}, MediaKind::audio)};
    return timeline;
}

TEST(NestSelectionSnapshot, TakesSelectedClipsPerTrackWithTheirSpan) {
    const Timeline p = parent();
    struct Case {
        std::set<std::string> ids;
        std::vector<int64_t> laneIndexes;
        int64_t start, duration;
    };
    const Case cases[] = {
        {{"v", "a", "t1", "t2"}, {0, 2, 3}, 100, 200},
        {{"v", "t1", "nowhere"}, {0, 2}, 100, 100},
        {{"t2"}, {2}, 260, 40},
    };
    for (const Case& c : cases) {
        const auto taken = NestSelectionSnapshot::snapshot(c.ids, p);
        ASSERT_TRUE(taken);
        std::vector<int64_t> indexes;
        for (const auto& lane : taken->lanes) {
            indexes.push_back(lane.index);
            EXPECT_EQ(lane.type, p.tracks[static_cast<std::size_t>(lane.index)].type);
        }
        EXPECT_EQ(indexes, c.laneIndexes);
        EXPECT_EQ(taken->start, c.start);
        EXPECT_EQ(taken->duration, c.duration);
    }
    const auto titles = NestSelectionSnapshot::snapshot({"t2", "t1"}, p);
    ASSERT_EQ(titles->lanes[0].clips.size(), 2u);
    EXPECT_EQ(titles->lanes[0].clips[0], p.tracks[2].clips[0]);  // complete, in track order

    EXPECT_FALSE(NestSelectionSnapshot::snapshot({}, p));
    EXPECT_FALSE(NestSelectionSnapshot::snapshot({"nowhere", "P", "V0"}, p));
}

TEST(NestSelectionSnapshot, ChildKeepsRelativePositionsAndGroupsUnderFreshIds) {
    const Timeline p = parent();
    const auto taken = NestSelectionSnapshot::snapshot({"v", "a", "t1", "t2"}, p);
    const Timeline child = NestSelectionSnapshot::childTimeline("Nest 1", p, taken->lanes, taken->start);

    EXPECT_NE(child.id, p.id);
    EXPECT_FALSE(child.id.empty());
    EXPECT_EQ(child.name, "Nest 1");
    EXPECT_EQ(child.fps, 25);
    EXPECT_EQ(child.width, 1280);
    EXPECT_EQ(child.height, 720);
    EXPECT_TRUE(child.settingsConfigured);
    EXPECT_FALSE(child.folderId);
    EXPECT_TRUE(child.markers.empty());
    ASSERT_EQ(child.tracks.size(), 3u);

    std::set<std::string> ids;
    for (const Track& t : child.tracks) {
        EXPECT_TRUE(t.syncLocked);
        EXPECT_FALSE(t.muted);
        EXPECT_FALSE(t.hidden);
        EXPECT_EQ(t.displayHeight, t.type == MediaKind::audio ? 46 : 60);
        ids.insert(t.id);
        for (const Clip& c : t.clips) ids.insert(c.id);
    }
    for (const char* old : {"P", "V0", "V2", "A0", "v", "a", "t1", "t2"}) EXPECT_EQ(ids.count(old), 0u) << old;
    EXPECT_EQ(ids.size(), 7u);

    const Clip& picture = child.tracks[0].clips[0];
    const Clip& sound = child.tracks[2].clips[0];
    EXPECT_EQ(child.tracks[2].type, MediaKind::audio);
    EXPECT_EQ(picture.startFrame, 0);
    EXPECT_EQ(picture.mediaRef, "media-v");
    EXPECT_EQ(sound.startFrame, 0);
    ASSERT_TRUE(picture.linkGroupId);
    EXPECT_EQ(picture.linkGroupId, sound.linkGroupId);
    EXPECT_NE(*picture.linkGroupId, "L");

    const auto& titles = child.tracks[1].clips;
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].startFrame, 30);
    EXPECT_EQ(titles[1].startFrame, 160);  // the gap stays
    EXPECT_EQ(titles[0].textContent, std::optional<std::string>("Hello"));
    ASSERT_TRUE(titles[0].captionGroupId);
    EXPECT_EQ(titles[0].captionGroupId, titles[1].captionGroupId);
    EXPECT_NE(*titles[0].captionGroupId, "C");

    // Everything but the ids, groups and start is the parent's clip.
    Clip restored = picture;
    restored.id = "v";
    restored.linkGroupId = "L";
    restored.startFrame = 100;
    EXPECT_EQ(restored, p.tracks[0].clips[1]);
}

TEST(NestSelectionSnapshot, ACrossfadeWhoseOutgoingSoundStaysBehindIsReconciled) {
    Clip outgoing = makeClip("out", 0, 50, MediaKind::audio);
    outgoing.trimEndFrame = 20;  // 20 frames of unused source to fade through
    Clip incoming = makeClip("in", 50, 50, MediaKind::audio);
    incoming.audioCrossfadeFrames = 10;
    Timeline p;
    p.id = "P";
    p.tracks = {track("A", {outgoing, incoming}, MediaKind::audio)};

    struct Case {
        std::set<std::string> ids;
        int64_t crossfade;
    };
    for (const Case& c : {Case{{"out", "in"}, 10}, Case{{"in"}, 0}}) {
        const auto taken = NestSelectionSnapshot::snapshot(c.ids, p);
        const Timeline child = NestSelectionSnapshot::childTimeline("Nest 1", p, taken->lanes, taken->start);
        EXPECT_EQ(child.tracks[0].clips.back().audioCrossfadeFrames, c.crossfade) << c.ids.size();
    }
}

} // namespace
} // namespace klavora::editor
