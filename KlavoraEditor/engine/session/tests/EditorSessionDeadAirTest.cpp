#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTrack;

std::vector<bool> maskWithRun(std::size_t size, std::size_t from, std::size_t to) {
    std::vector<bool> mask(size, false);
    for (std::size_t i = from; i < to; ++i) mask[i] = true;
    return mask;
}

struct DeadAirFixture : ::testing::Test {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    std::map<std::string, std::vector<bool>> masks;
    std::vector<std::pair<std::size_t, std::vector<FrameRange>>> deletes;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;

    void SetUp() override {
        s.deadAirMask = [this](const std::string& ref) -> std::optional<std::vector<bool>> {
            auto it = masks.find(ref);
            if (it == masks.end()) return std::nullopt;
            return it->second;
        };
        s.usageRecorder = [this](const std::string& event, const std::map<std::string, std::string>& properties) {
            events.emplace_back(event, properties);
        };
    }

    void install(std::vector<Track> tracks, int64_t fps = 30) {
        Timeline timeline;
        timeline.id = "T";
        timeline.fps = fps;
        timeline.tracks = std::move(tracks);
        s.assignTimelines({timeline});
        s.assignActiveTimelineId("T");
    }

    static Clip audio(const std::string& id, const std::string& media, int64_t start, int64_t duration) {
        Clip clip = makeClip(id, start, duration, MediaKind::audio);
        clip.mediaRef = media;
        return clip;
    }

    // Stands in for the ripple delete workflow: shortens the anchored track's clips by the removed
    // frames as one undo step, after which their media has no dead air left.
    void installDeleter(std::optional<std::string> refuseWith = std::nullopt) {
        s.rangeRippleDeleter = [this, refuseWith](std::size_t track, const std::vector<FrameRange>& ranges,
                                                  const std::set<std::string>&, const std::optional<std::string>&) {
            deletes.emplace_back(track, ranges);
            if (refuseWith) return RippleRangeResult{*refuseWith};
            int64_t removed = 0;
            for (const auto& range : ranges) removed += range.end - range.start;
            s.applyClipMutation("Ripple Delete", true, false, [&] {
                s.editTimelinesInPlace([&](std::vector<Timeline>&) {
                    for (Clip& clip : s.activeTimeline().tracks[track].clips) {
                        clip.durationFrames -= removed;
                        masks.erase(clip.mediaRef);
                    }
                });
            });
            RangeRemovalReport report;
            report.removedFrames = removed;
            report.anchorTrackIndex = static_cast<int64_t>(track);
            return RippleRangeResult{report};
        };
    }
};

TEST_F(DeadAirFixture, SpansFollowTheMaskThroughTheClipsTiming) {
    install({makeTrack("a", {audio("c", "m", 100, 300)}, MediaKind::audio)});
    masks["m"] = maskWithRun(400, 10, 20);  // source 9.6 ..< 19.2 at 30 fps
    const Clip clip = *s.findClip("c");
    EXPECT_EQ(s.deadAirSpan(clip, 112), (FrameRange{110, 119}));
    EXPECT_EQ(s.deadAirSpan(clip, 105), std::nullopt);
    EXPECT_EQ(s.deadAirRanges(clip), (std::vector<FrameRange>{{110, 119}}));

    Clip trimmed = clip;
    trimmed.trimStartFrame = 50;  // the run lies in the trimmed-off head
    EXPECT_TRUE(s.deadAirRanges(trimmed).empty());

    Clip fast = clip;
    fast.speed = 2;
    fast.durationFrames = 150;
    EXPECT_EQ(s.deadAirRanges(fast), (std::vector<FrameRange>{{105, 110}}));

    masks["m"] = maskWithRun(400, 12, 13);  // 111.52 ..< 112.48: no whole frame once rounded
    EXPECT_TRUE(s.deadAirRanges(clip).empty());
    masks["m"] = {};
    EXPECT_FALSE(s.deadAirSpan(clip, 112));
}

TEST_F(DeadAirFixture, WindowShrinksToMillisecondsBelowTwoFramesPerSecond) {
    install({makeTrack("a", {audio("c", "m", 0, 10)}, MediaKind::audio)}, 1);
    masks["m"] = maskWithRun(400, 31, 63);  // 0.992 ..< 2.016 source frames at 0.032 each
    EXPECT_EQ(s.deadAirRanges(*s.findClip("c")), (std::vector<FrameRange>{{1, 2}}));
}

TEST_F(DeadAirFixture, OnlyAudioTracksOfMediaWithSpeechCount) {
    Clip picture = audio("v", "m", 0, 300);
    picture.mediaType = MediaKind::video;
    install({makeTrack("v", {picture}), makeTrack("a", {audio("c", "m", 0, 300), audio("d", "silent", 300, 100)},
                                                  MediaKind::audio)});
    masks["m"] = maskWithRun(400, 10, 20);
    masks["silent"] = maskWithRun(400, 0, 100);
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "silent";
    asset->url = "/media/silent.wav";
    s.setMediaAssets({asset});
    s.mediaFileHasNoSpeech = [](const std::filesystem::path& file) { return file == "/media/silent.wav"; };
    const auto byTrack = s.deadAirRangesByTrack();
    ASSERT_EQ(byTrack.size(), 1u);
    EXPECT_EQ(byTrack[0].first, 1u);
    EXPECT_EQ(byTrack[0].second, (std::vector<FrameRange>{{10, 19}}));
}

TEST_F(DeadAirFixture, TrimAllWorksTrackByTrackAsOneUndoStep) {
    install({makeTrack("a1", {audio("c", "m1", 0, 300)}, MediaKind::audio), makeTrack("v", {makeClip("p", 0, 300)}),
             makeTrack("a2", {audio("d", "m2", 0, 300)}, MediaKind::audio)});
    EXPECT_FALSE(s.trimAllDeadAir());  // nothing analysed yet
    masks["m1"] = maskWithRun(400, 10, 20);
    masks["m2"] = maskWithRun(400, 100, 110);
    const Timeline before = s.activeTimeline();
    installDeleter();
    auto summary = s.trimAllDeadAir();
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (EditorSession::DeadAirTrimSummary{2, 19, std::nullopt}));
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].first, 0u);
    EXPECT_EQ(deletes[1].first, 2u);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    f.undo->undo();
    EXPECT_EQ(s.activeTimeline(), before);
}

TEST_F(DeadAirFixture, RefusalsAreReportedAndChangeNothing) {
    install({makeTrack("a1", {audio("c", "m1", 0, 300)}, MediaKind::audio)});
    masks["m1"] = maskWithRun(400, 10, 20);
    const Timeline before = s.activeTimeline();
    installDeleter(std::string("Sync-locked track \"A2\" has no room."));
    auto summary = s.trimAllDeadAir();
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, (EditorSession::DeadAirTrimSummary{0, 0, std::string("Sync-locked track \"A2\" has no room.")}));
    EXPECT_EQ(s.activeTimeline(), before);

    s.trimDeadAirSpan("c", 12);
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[1].second, (std::vector<FrameRange>{{10, 19}}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("scope"), "span");
    s.trimDeadAirSpan("c", 200);  // not in dead air: no event, no delete
    EXPECT_EQ(deletes.size(), 2u);
}

} // namespace
} // namespace klavora::editor
