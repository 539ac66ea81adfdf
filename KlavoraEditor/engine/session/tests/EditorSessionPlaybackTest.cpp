#include "KlavoraEditor/engine/session/tests/RecordingPlaybackEngine.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::ChangeRecorder;
using test_support::RecordingPlaybackEngine;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

using Calls = std::vector<std::string>;

// A session whose active timeline ends at `end`, with a recording player.
struct PlaybackFixture : SessionFixture {
    explicit PlaybackFixture(int64_t end = 300) {
        if (end > 0) {
            session->editActiveTimeline([&](Timeline& t) { t.tracks = {makeTrack("t", {makeClip("c", 0, end)})}; });
        }
        engine = std::make_shared<RecordingPlaybackEngine>(*session);
        session->setPlaybackEngine(engine);
    }
    std::shared_ptr<RecordingPlaybackEngine> engine;
};

TEST(EditorSessionPlayback, RefreshPausesReappliesAndRebuilds) {
    PlaybackFixture f;
    EditorSession& s = *f.session;
    s.isPlaying.set(true);
    s.refreshPlaybackAfterEdit(true);
    EXPECT_EQ(f.engine->calls, (Calls{"pause", "videoComposition", "rebuild"}));
    f.engine->calls.clear();
    s.refreshPlaybackAfterEdit(false);
    EXPECT_EQ(f.engine->calls, (Calls{"rebuild"}));

    // While an outer edit holds undo registration off, nothing happens and a pending rebuild stays.
    f.engine->calls.clear();
    s.schedulePlaybackRebuild(0.12);
    f.undo->disableUndoRegistration();
    s.refreshPlaybackAfterEdit(true);
    f.undo->enableUndoRegistration();
    EXPECT_TRUE(s.pendingRebuildTask() != nullptr);
    EXPECT_TRUE(f.engine->calls.empty());
    f.clock.advance(0.2);
    EXPECT_EQ(f.engine->calls, (Calls{"rebuild"}));
    EXPECT_EQ(s.pendingRebuildTask(), nullptr);
}

TEST(EditorSessionPlayback, ABurstOfScheduledRebuildsRebuildsOnceAfterTheLast) {
    PlaybackFixture f;
    EditorSession& s = *f.session;
    for (int i = 0; i < 10; ++i) {
        s.schedulePlaybackRebuild(0.12);
        f.clock.advance(0.02);
    }
    EXPECT_EQ(f.engine->count("rebuild"), 0);
    f.clock.advance(0.09);  // 0.11 s after the last call
    EXPECT_EQ(f.engine->count("rebuild"), 0);
    f.clock.advance(0.02);
    EXPECT_EQ(f.engine->count("rebuild"), 1);
    f.clock.advance(1);
    EXPECT_EQ(f.engine->count("rebuild"), 1);
    EXPECT_EQ(f.engine->count("videoComposition"), 0);

    // An immediate refresh cancels a waiting one.
    s.schedulePlaybackRebuild(0.12);
    s.refreshPlaybackAfterEdit(true);
    EXPECT_EQ(s.pendingRebuildTask(), nullptr);
    f.clock.advance(1);
    EXPECT_EQ(f.engine->count("rebuild"), 2);
}

TEST(EditorSessionPlayback, AClosedSessionRunsNoWaitingRebuild) {
    PlaybackFixture f;
    f.session->schedulePlaybackRebuild(0.12);
    auto engine = f.engine;
    f.session.reset();
    f.clock.advance(1);
    EXPECT_EQ(engine->count("rebuild"), 0);
}

TEST(EditorSessionPlayback, SeeksClampToTheTimelineAndOnlyPreciseSeeksMoveThePlayhead) {
    struct Case {
        int64_t end;
        int64_t requested;
        int64_t expected;
    };
    for (const Case& c : std::vector<Case>{{300, 500, 300}, {300, -5, 0}, {0, 40, 0}, {300, 120, 120}}) {
        SCOPED_TRACE(c.requested);
        PlaybackFixture f(c.end);
        f.session->seekFromSkimmer(c.requested, SeekStyle::precise);
        EXPECT_EQ(f.session->currentFrame(), c.expected);
        EXPECT_EQ(f.session->playheadState().timelineFrame, c.expected);
        EXPECT_EQ(f.engine->seeks.back(), (std::pair<int64_t, SeekStyle>{c.expected, SeekStyle::precise}));
    }

    PlaybackFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);
    ChangeRecorder mirror(s.playheadObservation);
    s.seekFromSkimmer(80, SeekStyle::interactive);
    EXPECT_EQ(s.currentFrame(), 0);
    EXPECT_EQ(s.playheadState().timelineFrame, 80);
    s.seekFromSkimmer(0, SeekStyle::precise);  // the playhead's own frame: re-mirrored, not announced
    EXPECT_EQ(changes.count("currentFrame"), 0);
    EXPECT_EQ(s.playheadState().timelineFrame, 0);
    EXPECT_EQ(mirror.count("timelineFrame"), 2);
    s.seekFromSkimmer(80, SeekStyle::precise);
    EXPECT_EQ(s.currentFrame(), 80);

    s.stepFrames(-100, SeekStyle::stepBackward);
    EXPECT_EQ(s.currentFrame(), 0);
    s.stepFrames(-1, SeekStyle::stepBackward);
    EXPECT_EQ(s.currentFrame(), 0);
}

TEST(EditorSessionPlayback, StepsMoveThePreviewedAssetsPlayheadWhileAnAssetIsShown) {
    PlaybackFixture f;
    EditorSession& s = *f.session;
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "m";
    asset->durationSeconds = 2;  // 60 frames at 30 fps
    s.setMediaAssets({asset});
    StageTab tab{StageTab::MediaAsset{"m", "m", MediaKind::video}};
    s.previewTabs.set({StageTab{}, tab});
    s.activePreviewTabId.set(tab.id());
    s.stepFrames(100, SeekStyle::stepForward);
    EXPECT_EQ(s.sourcePlayheadFrame(), 60);
    EXPECT_EQ(s.playheadState().sourceFrame, 60);
    EXPECT_EQ(s.currentFrame(), 0);
    s.setCurrentFrameClamped(10, SeekStyle::interactive);
    EXPECT_EQ(s.sourcePlayheadFrame(), 60);
    EXPECT_EQ(s.playheadState().sourceFrame, 10);

    // No skimming while an asset is shown.
    s.beginTimelineSkimmerPreview(5);
    EXPECT_FALSE(s.isTimelineSkimmerPreviewActive);
}

TEST(EditorSessionPlayback, TheSkimmerPreviewsWithoutMovingThePlayhead) {
    PlaybackFixture f;
    EditorSession& s = *f.session;
    s.endTimelineSkimmerPreview();  // nothing to end
    EXPECT_TRUE(f.engine->calls.empty());

    s.seekFromSkimmer(50, SeekStyle::precise);
    f.engine->calls.clear();
    s.beginTimelineSkimmerPreview(999);
    EXPECT_TRUE(s.isTimelineSkimmerPreviewActive);
    EXPECT_EQ(f.engine->previews, (std::vector<int64_t>{300}));
    EXPECT_EQ(s.currentFrame(), 50);
    s.endTimelineSkimmerPreview();
    EXPECT_FALSE(s.isTimelineSkimmerPreviewActive);
    EXPECT_EQ(f.engine->seeks.back(), (std::pair<int64_t, SeekStyle>{50, SeekStyle::precise}));

    // Pause and toggle leave the preview alone; play ends it and seeks back before playing.
    s.beginTimelineSkimmerPreview(10);
    s.setPlaybackState(PlaybackStateChange::pause);
    EXPECT_TRUE(s.isTimelineSkimmerPreviewActive);
    f.engine->calls.clear();
    s.setPlaybackState(PlaybackStateChange::play);
    EXPECT_FALSE(s.isTimelineSkimmerPreviewActive);
    EXPECT_EQ(f.engine->calls, (Calls{"seek", "play"}));
    EXPECT_TRUE(s.isPlaying());
    s.beginTimelineSkimmerPreview(10);  // not while playing
    EXPECT_FALSE(s.isTimelineSkimmerPreviewActive);
    s.stopPlayback();
    EXPECT_FALSE(s.isPlaying());

    PlaybackFixture empty(0);
    empty.session->beginTimelineSkimmerPreview(3);
    EXPECT_FALSE(empty.session->isTimelineSkimmerPreviewActive);
}

TEST(EditorSessionPlayback, PlayStateWithoutAPlayer) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);
    s.setPlaybackState(PlaybackStateChange::play);
    s.setPlaybackState(PlaybackStateChange::play);
    EXPECT_EQ(changes.count("isPlaying"), 1);
    s.setPlaybackState(PlaybackStateChange::toggle);
    s.setPlaybackState(PlaybackStateChange::toggle);
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(changes.count("isPlaying"), 3);
    s.setPlaybackState(PlaybackStateChange::pause);
    EXPECT_FALSE(s.isPlaying());
    s.setPlaybackState(PlaybackStateChange::resume);
    s.stopPlayback();
    EXPECT_FALSE(s.isPlaying());
    // Without a player the refresh only manages the waiting rebuild.
    s.schedulePlaybackRebuild(0.12);
    s.refreshPlaybackAfterEdit(true);
    EXPECT_EQ(s.pendingRebuildTask(), nullptr);
}

} // namespace
} // namespace klavora::editor
