// Ripple insert of library media: the clip across the insert frame is split, later clips on the
// target and sync-locked tracks move along, the room check up to the supported end, and the
// preview the timeline draws before such a drop.
#include "KlavoraEditor/engine/session/RippleInsertWorkflow.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

std::shared_ptr<LibraryAsset> asset(const std::string& id, MediaKind type, double seconds, bool hasAudio = false) {
    auto a = std::make_shared<LibraryAsset>();
    a->id = id;
    a->type = type;
    a->durationSeconds = seconds;
    a->hasAudio = hasAudio;
    return a;
}

std::vector<std::pair<int64_t, int64_t>> spans(const Track& track) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Clip& clip : track.clips) out.emplace_back(clip.startFrame, clip.startFrame + clip.durationFrames);
    return out;
}

using Spans = std::vector<std::pair<int64_t, int64_t>>;

TEST(RippleInsertWorkflow, SplitsTheClipAcrossTheFrameAndPushesLaterClipsOnLockedTracks) {
    SessionFixture f;
    EditorSession& s = *f.session;
    Track locked = makeTrack("locked", {makeClip("l", 120, 10)});
    Track loose = makeTrack("loose", {makeClip("u", 120, 10)});
    loose.syncLocked = false;
    s.editActiveTimeline([&](Timeline& t) { t.tracks = {makeTrack("v", {makeClip("c", 90, 60)}), locked, loose}; });

    const auto ids = RippleInsertWorkflow::rippleInsertAssets(s, {asset("a", MediaKind::video, 2.0)}, 0, 100, {});
    ASSERT_EQ(ids.size(), 1u);
    const auto& tracks = s.activeTimeline().tracks;
    EXPECT_EQ(spans(tracks[0]), (Spans{{90, 100}, {100, 160}, {160, 210}}));
    EXPECT_EQ(tracks[0].clips[1].id, ids[0]);
    EXPECT_EQ(spans(tracks[1]), (Spans{{180, 190}})) << "the sync-locked track moves along";
    EXPECT_EQ(spans(tracks[2]), (Spans{{120, 130}})) << "an unlocked track stays";
    EXPECT_EQ(f.undo->undoActionName(), "Insert Clips");
    f.undo->undo();
    EXPECT_EQ(spans(s.activeTimeline().tracks[0]), (Spans{{90, 150}}));
    EXPECT_EQ(spans(s.activeTimeline().tracks[1]), (Spans{{120, 130}}));

    // A sliver shorter than a frame still inserts one frame.
    RippleInsertWorkflow::rippleInsertAssets(s, {asset("b", MediaKind::image, 0.01)}, 0, 150, {});
    EXPECT_EQ(spans(s.activeTimeline().tracks[0]), (Spans{{90, 150}, {150, 151}}));
    EXPECT_EQ(spans(s.activeTimeline().tracks[1]), (Spans{{120, 130}})) << "nothing after frame 150";
}

TEST(RippleInsertWorkflow, RefusesWithoutRoomAndChangesNothing) {
    SessionFixture f;
    EditorSession& s = *f.session;
    std::vector<std::string> logged;
    struct SinkGuard {
        EditorLog::Sink previous;
        ~SinkGuard() { EditorLog::setSink(previous); }
    } guard{EditorLog::setSink([&](EditorLog::Level, std::string_view, std::string_view m) { logged.emplace_back(m); })};
    s.editActiveTimeline([&](Timeline& t) {
        t.tracks = {makeTrack("v", {}), makeTrack("locked", {makeClip("late", 99'999'980, 10)})};
    });
    const Timeline before = s.activeTimeline();
    const std::size_t steps = f.undo->undoCount();
    // 20 frames at 30 fps; the locked clip would end at 100,000,010.
    EXPECT_TRUE(RippleInsertWorkflow::rippleInsertAssets(s, {asset("a", MediaKind::image, 20.0 / 30)}, 0, 100, {}).empty());
    EXPECT_EQ(s.activeTimeline(), before);
    EXPECT_EQ(f.undo->undoCount(), steps);
    ASSERT_TRUE(s.mediaPanelToast);
    EXPECT_EQ(s.mediaPanelToast->message, "The timeline has no room left to insert here.");
    EXPECT_EQ(s.mediaPanelToast->kind, LibraryToast::Kind::warning);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "ripple refused: The timeline has no room left to insert here.");
    EXPECT_TRUE(RippleInsertWorkflow::rippleInsertAssets(s, {asset("a", MediaKind::image, 1)}, 0, -1, {}).empty());
    EXPECT_TRUE(RippleInsertWorkflow::rippleInsertAssets(s, {asset("a", MediaKind::image, 1)}, 5, 0, {}).empty());
    EXPECT_EQ(s.activeTimeline(), before);
}

TEST(RippleInsertWorkflow, RoomAndShiftRules) {
    const std::vector<Track> tracks = {makeTrack("t", {makeClip("a", 0, 100), makeClip("b", 99'999'900, 95)})};
    const struct {
        int64_t frame;
        int64_t length;
        bool fits;
    } cases[] = {
        {100, 5, true},      // b ends at 100,000,000
        {100, 6, false},
        {99'999'996, 4, true},  // everything ends before the frame; the insert itself ends at the limit
        {99'999'996, 5, false},
        {-1, 1, false},
        {0, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RippleInsertWorkflow::insertFits(tracks, {0}, c.frame, c.length), c.fits) << c.frame << "+" << c.length;
    EXPECT_TRUE(RippleInsertWorkflow::insertFits(tracks, {}, 100, 6)) << "no track listed";

    const std::vector<Clip> clips = {makeClip("at", 100, 10), makeClip("across", 90, 20), makeClip("skip", 150, 5)};
    EXPECT_EQ(RippleInsertWorkflow::insertShifts(clips, 100, 25, {"skip"}), (std::vector<RippleShift>{{"at", 125}}));
    EXPECT_EQ(RippleInsertWorkflow::insertShifts(clips, 100, -5),
              (std::vector<RippleShift>{{"at", 95}, {"skip", 145}}));
}

TEST(RippleInsertWorkflow, PreviewOpensTheTargetAndLockedTracks) {
    SessionFixture f;
    EditorSession& s = *f.session;
    Track loose = makeTrack("loose", {makeClip("u", 40, 10)});
    loose.syncLocked = false;
    s.editActiveTimeline([&](Timeline& t) {
        t.tracks = {loose, makeTrack("v", {makeClip("x", 50, 10)}), makeTrack("a", {makeClip("y", 10, 10)}, MediaKind::audio)};
    });
    const auto& tracks = s.activeTimeline().tracks;
    // A picture (30 frames) and a sound (15 frames) dropped on the unlocked track at frame 20.
    const LaneDropPlan plan = LaneDropPlan::make(s, LaneDropTarget::existingTrack(0),
                                                 {asset("p", MediaKind::image, 1), asset("s", MediaKind::audio, 0.5)}, 20);
    const auto preview = RippleInsertWorkflow::insertRipplePreview(plan, plan.audioTarget, tracks, 20);
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->gapRangesByTrackIndex,
              (std::map<int64_t, FrameRange>{{0, {20, 50}}, {1, {20, 65}}, {2, {20, 65}}}));
    EXPECT_EQ(preview->shiftDeltasByClipId, (std::map<std::string, int64_t>{{"u", 30}, {"x", 45}}))
        << "the locked tracks gather both lengths; y starts before the frame";

    const LaneDropPlan fresh = LaneDropPlan::make(s, LaneDropTarget::newTrackAt(0), {asset("p", MediaKind::image, 1)}, 20);
    const auto opened = RippleInsertWorkflow::insertRipplePreview(fresh, std::nullopt, tracks, 20);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->newTrackGapRangesByTarget.at(LaneDropTarget::newTrackAt(0)), (FrameRange{20, 50}));
    EXPECT_FALSE(opened->gapRangesByTrackIndex.count(0));

    const LaneDropPlan none = LaneDropPlan::make(s, LaneDropTarget::existingTrack(0), {}, 20);
    EXPECT_FALSE(RippleInsertWorkflow::insertRipplePreview(none, std::nullopt, tracks, 20));
}

}  // namespace
}  // namespace klavora::editor
