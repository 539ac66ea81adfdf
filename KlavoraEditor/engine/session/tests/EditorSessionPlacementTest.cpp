#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/core/model/ClipPlacementMutation.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

using Ids = std::vector<std::string>;

std::shared_ptr<LibraryAsset> asset(const std::string& id, MediaKind type, double seconds, bool hasAudio = false) {
    auto a = std::make_shared<LibraryAsset>();
    a->id = id;
    a->type = type;
    a->durationSeconds = seconds;
    a->hasAudio = hasAudio;
    return a;
}

const Clip& clipWithId(const EditorSession& s, const std::string& id) {
    auto location = s.clipLocation(id);
    EXPECT_TRUE(location.has_value()) << id;
    return s.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
}

TEST(EditorSessionPlacement, SourceTrims) {
    struct Case {
        std::string name;
        double speed;
        EditorSession::SourceTrimRequest request;
        int64_t trimStart;
        int64_t trimEnd;  // the clip starts with trimEndFrame 7
    };
    const std::vector<Case> cases = {
        {"explicit range", 1, {true, 45, 300, 90, std::nullopt}, 45, 165},
        {"explicit range ignores the limit", 1, {true, 45, 300, 90, 3}, 45, 165},
        {"unknown length, no limit", 1, {false, 0, 0, 90, std::nullopt}, 0, 7},
        {"unknown length, limit", 1, {false, 0, 0, 90, 12}, 0, 12},
        {"known length, limited", 1, {false, 10, 300, 90, 50}, 10, 50},
        {"double speed consumes twice the frames", 2, {false, 0, 300, 90, std::nullopt}, 0, 120},
        {"more than the source", 1, {false, 0, 30, 90, std::nullopt}, 0, 0},
        {"half frames round away from zero", 1.5, {false, 0, 100, 3, std::nullopt}, 0, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip;
        clip.speed = c.speed;
        clip.trimEndFrame = 7;
        EditorSession::applySourceTrim(clip, c.request);
        EXPECT_EQ(clip.trimStartFrame, c.trimStart);
        EXPECT_EQ(clip.trimEndFrame, c.trimEnd);
    }
}

TEST(EditorSessionPlacement, AssetsLieEndToEndAndSkipWhatDoesNotFit) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {})}; });
    auto ids = s.placeAssets({asset("a", MediaKind::video, 2), asset("b", MediaKind::image, 2), asset("c", MediaKind::video, 0)},
                             0, 0, true, std::nullopt, {});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(clipWithId(s, ids[0]).startFrame, 0);
    EXPECT_EQ(clipWithId(s, ids[1]).startFrame, 60);
    EXPECT_EQ(clipWithId(s, ids[1]).durationFrames, 60);
    EXPECT_EQ(clipWithId(s, ids[2]).startFrame, 120);
    EXPECT_EQ(clipWithId(s, ids[2]).durationFrames, 1);  // a zero-length span still makes one frame
    const Clip& first = clipWithId(s, ids[0]);
    EXPECT_EQ(first.mediaRef, "a");
    EXPECT_EQ(first.trimEndFrame, 0);
    EXPECT_EQ(first.speed, 1);
    EXPECT_TRUE(first.preservesPitch);
    EXPECT_FALSE(first.linkGroupId.has_value());  // no sound
    EXPECT_EQ(first.transform, Transform{});

    // Past frame 100,000,000: an asset adds nothing; the next one starts after its span.
    const int64_t limit = kSupportedTimelineFrames;
    ids = s.placeAssets({asset("fits", MediaKind::video, 10), asset("over", MediaKind::video, 1)}, 0, limit - 310, false,
                        std::nullopt, {});
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(clipWithId(s, ids[0]).startFrame, limit - 310);
    const std::size_t clips = s.activeTimeline().tracks[0].clips.size();
    ids = s.placeAssets({asset("big", MediaKind::video, 10), asset("small", MediaKind::video, 0)}, 0, limit - 100, false,
                        std::nullopt, {});
    EXPECT_TRUE(ids.empty());  // the small one would start at limit + 200
    EXPECT_EQ(s.activeTimeline().tracks[0].clips.size(), clips);

    EXPECT_TRUE(s.placeAssets({}, 0, 0, true, std::nullopt, {}).empty());
    EXPECT_TRUE(s.placeAssets({asset("x", MediaKind::video, 1)}, 5, 0, true, std::nullopt, {}).empty());
    EXPECT_TRUE(s.placeAssets({asset("x", MediaKind::video, 1)}, 0, -1, true, std::nullopt, {}).empty());
}

TEST(EditorSessionPlacement, LinkedAudioFindsOrAddsAnAudioTrack) {
    struct Case {
        std::string name;
        MediaKind assetKind;
        MediaKind trackKind;
        bool expectAudio;
        std::optional<bool> audioAttached;
    };
    const std::vector<Case> cases = {
        {"video with sound", MediaKind::video, MediaKind::video, true, true},
        {"nested timeline with sound", MediaKind::sequence, MediaKind::video, true, std::nullopt},
        {"on an image track", MediaKind::video, MediaKind::image, false, std::nullopt},
        {"on an audio track", MediaKind::video, MediaKind::audio, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        EditorSession& s = *f.session;
        s.editActiveTimeline([&](Timeline& t) { t.tracks = {makeTrack("dest", {}, c.trackKind)}; });
        auto ids = s.placeAssets({asset("m", c.assetKind, 1, true)}, 0, 30, true, std::nullopt, {});
        ASSERT_EQ(ids.size(), c.expectAudio ? 2u : 1u);
        const Clip& main = clipWithId(s, ids[0]);
        EXPECT_EQ(main.audioAttached, c.audioAttached);
        if (!c.expectAudio) continue;
        ASSERT_EQ(s.activeTimeline().tracks.size(), 2u);
        EXPECT_EQ(s.activeTimeline().tracks[1].type, MediaKind::audio);
        const Clip& audio = s.activeTimeline().tracks[1].clips.at(0);
        EXPECT_EQ(audio.id, ids[1]);
        EXPECT_EQ(audio.mediaType, MediaKind::audio);
        EXPECT_EQ(audio.sourceClipType, c.assetKind);
        EXPECT_EQ(audio.startFrame, 30);
        EXPECT_EQ(audio.durationFrames, 30);
        ASSERT_TRUE(main.linkGroupId.has_value());
        EXPECT_EQ(audio.linkGroupId, main.linkGroupId);
        EXPECT_FALSE(audio.audioAttached.has_value());
        EXPECT_EQ(f.undo->undoActionName(), "Add Track");  // the new track's own step
    }
}

TEST(EditorSessionPlacement, ExplicitRangesAndTheChosenAudioTrack) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.editActiveTimeline([](Timeline& t) {
        t.tracks = {makeTrack("v", {}), makeTrack("busy", {makeClip("x", 0, 1000, MediaKind::audio)}, MediaKind::audio),
                    makeTrack("free", {}, MediaKind::audio)};
    });
    auto ids = s.placeAssets({asset("m", MediaKind::video, 10, true)}, 0, 0, true, std::nullopt, {{"m", {1.5, 4.5}}});
    ASSERT_EQ(ids.size(), 2u);
    const Clip& main = clipWithId(s, ids[0]);
    EXPECT_EQ(main.durationFrames, 90);
    EXPECT_EQ(main.trimStartFrame, 45);
    EXPECT_EQ(main.trimEndFrame, 165);
    EXPECT_EQ(s.clipLocation(ids[1])->trackIndex, 2u);  // the first audio track that is free
    EXPECT_EQ(clipWithId(s, ids[1]).trimEndFrame, 165);

    ids = s.placeAssets({asset("m", MediaKind::video, 10, true)}, 0, 2000, true, int64_t{1}, {});
    EXPECT_EQ(s.clipLocation(ids[1])->trackIndex, 1u);  // the preferred track
}

TEST(EditorSessionPlacement, ClipPlacementUsesTheSessionsPlacementAsOneStep) {
    SessionFixture f;
    EditorSession& s = *f.session;
    auto known = asset("wide", MediaKind::video, 1, true);
    known->sourceWidth = 1000;
    known->sourceHeight = 1000;
    s.setMediaAssets({known});
    s.editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {})}; });
    ClipPlacement::placeClips(s, {PlacementAsset{"wide", MediaKind::video, 1, true}}, 0, 0, std::nullopt, {});
    ASSERT_EQ(s.activeTimeline().tracks.size(), 2u);
    const Clip& video = s.activeTimeline().tracks[0].clips.at(0);
    EXPECT_NEAR(video.transform.width, 1080.0 / 1920.0, 1e-9);  // fitted to the canvas
    EXPECT_EQ(s.activeTimeline().tracks[1].clips.at(0).linkGroupId, video.linkGroupId);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Add Clips");
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline().tracks.size(), 1u);
    EXPECT_TRUE(s.activeTimeline().tracks[0].clips.empty());
}

} // namespace
} // namespace klavora::editor
