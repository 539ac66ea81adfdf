// Frame-rate conversion of timelines and of the session's frames, and project settings changed and
// undone as one step, with clips refitted to a new canvas.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/session/FrameRateRetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

Timeline timelineOf(std::vector<Clip> clips, int64_t fps = 30) {
    Timeline timeline;
    timeline.id = "T";
    timeline.fps = fps;
    timeline.tracks = {makeTrack("v", std::move(clips))};
    return timeline;
}

TEST(FrameRateRetime, ClipsMarkersFadesAndKeysKeepTheirTiming) {
    Timeline doubled = timelineOf({makeClip("a", 0, 100), makeClip("b", 100, 150)});
    doubled.markers = {{"m1", 50, "one"}, {"m2", 299, "two"}};
    ASSERT_TRUE(retimeTimeline(doubled, 2));
    EXPECT_EQ(doubled.tracks[0].clips[1].startFrame, 200);
    EXPECT_EQ(doubled.tracks[0].clips[1].durationFrames, 300);
    EXPECT_EQ(doubled.markers[1].frame, 598);

    Timeline halved = timelineOf({makeClip("a", 0, 3), makeClip("b", 3, 1)});
    ASSERT_TRUE(retimeTimeline(halved, 0.5));
    EXPECT_EQ(halved.tracks[0].clips[0].durationFrames, 2);  // 1.5 rounds away from zero
    EXPECT_EQ(halved.tracks[0].clips[1].startFrame, 2);
    EXPECT_EQ(halved.tracks[0].clips[1].durationFrames, 1);

    Clip faded = makeClip("f", 0, 50);
    faded.fadeInFrames = 30;
    faded.fadeOutFrames = 30;
    faded.opacityTrack = ScalarSeries{{{1, 1.0}, {2, 0.5}}};
    Timeline fades = timelineOf({faded});
    Timeline squeezed = fades;
    ASSERT_TRUE(retimeTimeline(fades, 0.5));
    EXPECT_EQ(fades.tracks[0].clips[0].durationFrames, 25);
    EXPECT_EQ(fades.tracks[0].clips[0].fadeInFrames, 15);
    EXPECT_EQ(fades.tracks[0].clips[0].fadeOutFrames, 10);
    ASSERT_TRUE(retimeTimeline(squeezed, 0.4));
    EXPECT_EQ(squeezed.tracks[0].clips[0].opacityTrack->keyframes.size(), 2u);
    Timeline merged = timelineOf({faded});
    ASSERT_TRUE(retimeTimeline(merged, 0.2));
    ASSERT_EQ(merged.tracks[0].clips[0].opacityTrack->keyframes.size(), 1u);
    EXPECT_EQ(merged.tracks[0].clips[0].opacityTrack->keyframes[0].value, 0.5);  // the later key wins

    Clip words = makeClip("w", 0, 60, MediaKind::text);
    TextMotion liveWord;
    liveWord.preset = TextMotion::Preset::liveWord;
    liveWord.perWordFrames = 5;
    words.textAnimation = liveWord;
    Timeline live = timelineOf({words});
    ASSERT_TRUE(retimeTimeline(live, 2));
    EXPECT_EQ(live.tracks[0].clips[0].textAnimation->perWordFrames, 11);

    Timeline edge = timelineOf({makeClip("e", 0, 100'000'000)});
    EXPECT_TRUE(canRetimeTimeline(edge, 1));
    Timeline marker = timelineOf({});
    marker.markers = {{"m", 50'000'001, "late"}};
    const Timeline untouched = marker;
    EXPECT_FALSE(retimeTimeline(marker, 2));
    EXPECT_EQ(marker, untouched);
    for (double ratio : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(canRetimeTimeline(timelineOf({}), ratio)) << ratio;
}

class ProjectSettings : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        auto wide = std::make_shared<LibraryAsset>();
        wide->id = "W";
        wide->sourceWidth = 1920;
        wide->sourceHeight = 1080;
        s().setMediaAssets({wide});
        Clip fitted = makeClip("fit", 0, 30);
        fitted.mediaRef = "W";
        Clip shrunk = makeClip("half", 30, 30);
        shrunk.mediaRef = "W";
        shrunk.transform.width = 0.5;
        shrunk.transform.height = 0.5;
        Clip title = makeClip("title", 0, 30, MediaKind::text);
        Timeline timeline = timelineOf({fitted, shrunk});
        timeline.tracks.push_back(makeTrack("t", {title}, MediaKind::text));
        Timeline other;
        other.id = "O";
        other.tracks = {makeTrack("o", {makeClip("o1", 10, 10)})};
        s().assignTimelines({timeline, other});
        s().assignActiveTimelineId("T");
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
};

TEST_F(ProjectSettings, ValuesOutOfRangeChangeNothing) {
    const auto before = s().timelines;
    for (auto [fps, w, h] : {std::tuple{0, 1920, 1080}, {121, 1920, 1080}, {30, 0, 1080}, {30, 1920, 16'385}})
        EXPECT_FALSE(s().applyProjectSettings(fps, w, h, "Edit Project Settings"));
    EXPECT_EQ(s().timelines, before);
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(s().applyProjectSettings(120, 16'384, 16'384, "Edit Project Settings"));
    undo->undo();
    EXPECT_EQ(s().timelines, before);
}

TEST_F(ProjectSettings, ACanvasChangeRefitsClipsAndARateChangeConvertsEveryTimelineAndTheSession) {
    s().setCurrentFrame(15);
    s().liveViewStates["O"] = SequenceSurfaceState{20, 2, 0};
    const auto before = s().timelines;
    ASSERT_TRUE(s().applyProjectSettings(60, 1080, 1920, "Edit Project Settings"));
    EXPECT_EQ(undo->undoActionName(), "Edit Project Settings");
    const auto& clips = s().activeTimeline().tracks[0].clips;
    EXPECT_NEAR(clips[0].transform.height, (1080.0 / 1920) / (1920.0 / 1080), 1e-9);
    EXPECT_EQ(clips[0].transform.width, 1);
    EXPECT_NEAR(clips[1].transform.height, 0.5 * (1080.0 / 1920) / (1920.0 / 1080), 1e-9);
    EXPECT_EQ(clips[1].transform.width, 0.5);
    EXPECT_EQ(s().activeTimeline().tracks[1].clips[0].transform, Transform{});  // no source size
    EXPECT_EQ(clips[1].startFrame, 60);
    EXPECT_EQ(s().timelines[1].tracks[0].clips[0].startFrame, 20);
    EXPECT_EQ(s().timelines[1].fps, 60);
    EXPECT_EQ(s().timelines[1].width, 1920);  // only the active canvas changes
    EXPECT_TRUE(s().timelines[1].settingsConfigured);
    EXPECT_EQ(s().currentFrame(), 30);
    EXPECT_EQ(s().liveViewStates["O"].playheadFrame, 40);

    // A timeline made after the change is converted back by the undo.
    Timeline later;
    later.id = "L";
    later.fps = 60;
    later.tracks = {makeTrack("l", {makeClip("l1", 60, 60)})};
    auto all = s().timelines;
    all.push_back(later);
    s().assignTimelines(all);
    undo->undo();
    EXPECT_EQ(s().timelines[0], before[0]);
    EXPECT_EQ(s().timelines[1], before[1]);
    ASSERT_EQ(s().timelines.size(), 3u);
    EXPECT_EQ(s().timelines[2].fps, 30);
    EXPECT_EQ(s().timelines[2].tracks[0].clips[0].startFrame, 30);
    EXPECT_EQ(s().currentFrame(), 15);
    undo->redo();
    EXPECT_EQ(s().activeTimeline().fps, 60);
    EXPECT_EQ(s().activeTimeline().height, 1920);
}

TEST_F(ProjectSettings, UnchangedSettingsStillMarkEveryTimelineConfigured) {
    ASSERT_TRUE(s().applyProjectSettings(30, 1920, 1080, "Edit Project Settings"));
    EXPECT_TRUE(s().timelines[0].settingsConfigured);
    EXPECT_TRUE(s().timelines[1].settingsConfigured);
    EXPECT_TRUE(undo->canUndo());
}

TEST_F(ProjectSettings, AConversionRefusedForOneTimelineLeavesAllAtTheOldRate) {
    Timeline far;
    far.id = "F";
    far.tracks = {makeTrack("f", {makeClip("f1", 60'000'000, 10)})};
    s().assignTimelines({s().timelines[0], s().timelines[1], far});
    const auto before = s().timelines;
    EXPECT_FALSE(s().applyProjectSettings(60, 1920, 1080, "Edit Project Settings"));
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().currentFrame(), 0);
}

} // namespace
} // namespace klavora::editor
