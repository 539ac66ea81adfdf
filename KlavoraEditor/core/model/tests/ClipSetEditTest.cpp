#include "KlavoraEditor/core/model/ClipMediaReplacement.h"
#include "KlavoraEditor/core/model/ClipSetEdit.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;
namespace CP = ClipProperty;

class ClipSetEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        session.timelines = {
            makeTimeline("T1", {makeTrack("V", MediaKind::video, {makeClip("v1", 0, 100), makeClip("v2", 100, 50)}),
                                makeTrack("A", MediaKind::audio, {makeClip("a1", 0, 100, MediaKind::audio)})}),
            makeTimeline("T2", {makeTrack("V", MediaKind::video, {makeClip("other", 0, 10)})})};
        session.activeTimelineId = "T1";
    }
    TestSession session;
};

TEST_F(ClipSetEditTest, NothingOnTheActiveTimelineMeansNoStep) {
    CP::setLinkGroup(session, {"other", "missing"}, "Link", std::string("L"));
    EXPECT_FALSE(session.undo->canUndo());
    EXPECT_EQ(session.playbackRefreshes, 0);
    EXPECT_EQ(session.timelineRenderRevision, 0);
}

TEST_F(ClipSetEditTest, UnchangedClipsStillMakeAStep) {
    CP::unlink(session, {"v1"});
    EXPECT_EQ(session.timelineRenderRevision, 1);
    EXPECT_EQ(session.projectRevision, 1);
    EXPECT_EQ(session.undo->undoActionName(), "Unlink");
    session.undo->undo();
    EXPECT_EQ(session.undo->redoActionName(), "Unlink");
}

TEST_F(ClipSetEditTest, SnapshotsFollowTimelineOrderAndOneUndoRestoresAll) {
    CP::setLinkGroup(session, {"a1", "v2", "v1", "other"}, "Link", std::string("G"));
    for (const char* id : {"v1", "v2", "a1"}) EXPECT_EQ(session.byId(id)->linkGroupId, "G") << id;
    EXPECT_FALSE(session.timelines[1].tracks[0].clips[0].linkGroupId);
    session.undo->undo();
    for (const char* id : {"v1", "v2", "a1"}) EXPECT_FALSE(session.byId(id)->linkGroupId) << id;
    session.undo->redo();
    EXPECT_EQ(session.byId("a1")->linkGroupId, "G");
}

TEST_F(ClipSetEditTest, FixedFormsNameTheirSteps) {
    CP::setAudioAttached(session, {"a1"}, true);
    EXPECT_EQ(session.undo->undoActionName(), "Attach Audio");
    CP::setAudioAttached(session, {"a1"}, false);
    EXPECT_EQ(session.undo->undoActionName(), "Detach Audio");
    CP::detachAudioFromSelection(session, {"a1"});
    EXPECT_FALSE(session.byId("a1")->audioAttached);
    CP::setPreservesPitch(session, {"a1"}, false);
    EXPECT_EQ(session.undo->undoActionName(), "Allow Pitch Shift");
    CP::setPreservesPitch(session, {"a1"}, true);
    EXPECT_EQ(session.undo->undoActionName(), "Preserve Pitch");
    EXPECT_EQ(session.undo->undoCount(), 5u);
}

TEST(TrimClipEdit, TransitionFadesWordsAndKeys) {
    Clip clip = makeClip("t", 0, 100, MediaKind::text);
    clip.incomingTransition = Transition{TransitionKind::crossDissolve, 30, {}};
    clip.fadeInFrames = 40;
    clip.fadeOutFrames = 10;
    clip.wordTimings = std::vector<WordCue>{{"late", 60, 80}, {"later", 85, 95}};
    clip.opacityTrack = ScalarSeries{{{0, 1.0, Interpolation::linear}, {50, 0.0, Interpolation::linear}}};
    CP::trimClipEdit(clip, 80, clip, std::nullopt, 20);
    EXPECT_EQ(clip.durationFrames, 20);
    EXPECT_EQ(clip.trimEndFrame, 80);
    EXPECT_EQ(clip.incomingTransition->durationFrames, 20);
    EXPECT_EQ(clip.fadeInFrames, 20);
    EXPECT_EQ(clip.fadeOutFrames, 0);
    EXPECT_FALSE(clip.wordTimings);
    ASSERT_TRUE(clip.opacityTrack);
    EXPECT_EQ(clip.opacityTrack->keyframes.size(), 1u);
}

TEST_F(ClipSetEditTest, LinkedVisualPartner) {
    session.clip(0, 0).linkGroupId = "G";
    session.clip(1, 0).linkGroupId = "G";
    session.clip(1, 0).mediaRef = session.clip(0, 0).mediaRef;
    EXPECT_EQ(CP::linkedVisualPartner(session, session.clip(1, 0))->id, "v1");
    EXPECT_FALSE(CP::linkedVisualPartner(session, session.clip(0, 0)));  // a picture clip
    session.clip(1, 0).mediaRef = "voice-over";
    EXPECT_FALSE(CP::linkedVisualPartner(session, session.clip(1, 0)));
}

TEST_F(ClipSetEditTest, MediaReplacementRebasesTrims) {
    session.clip(0, 0).trimStartFrame = 120;
    session.clip(0, 1).trimStartFrame = 90;
    session.clip(1, 0).trimStartFrame = 150;
    auto relative = CP::relativeTrimStarts(session, {"v1", "v2", "a1", "missing"});
    EXPECT_EQ(relative, (std::map<std::string, int64_t>{{"v1", 30}, {"v2", 0}, {"a1", 60}}));

    Clip& v1 = session.clip(0, 0);
    v1.speed = 1.5;
    v1.solidColorHex = "#fff";
    CP::replaceMedia(session, {"v1"}, false, {}, 400, "new");
    EXPECT_EQ(session.clip(0, 0).trimStartFrame, 120);
    EXPECT_EQ(session.clip(0, 0).trimEndFrame, 400 - 120 - 150);
    EXPECT_EQ(session.clip(0, 0).mediaRef, "new");
    EXPECT_FALSE(session.clip(0, 0).solidColorHex);
    CP::replaceMedia(session, {"v1"}, true, relative, 150, "newer");
    EXPECT_EQ(session.clip(0, 0).trimStartFrame, 30);
    EXPECT_EQ(session.clip(0, 0).trimEndFrame, 0);
    EXPECT_FALSE(session.undo->canUndo());

    Clip& image = session.clip(0, 1);
    image.mediaType = MediaKind::image;
    image.trimEndFrame = 7;
    CP::replaceMedia(session, {"v2"}, false, {}, 1000, "picture");
    EXPECT_EQ(session.clip(0, 1).trimEndFrame, 7);
}

TEST_F(ClipSetEditTest, LinkedMediaGroupKeepsOtherMediaOut) {
    Timeline& t = session.activeTimeline();
    t.tracks[0].clips[0].linkGroupId = "G";
    t.tracks[1].clips[0].linkGroupId = "G";
    t.tracks[1].clips[0].mediaRef = t.tracks[0].clips[0].mediaRef;
    t.tracks[1].clips.push_back(makeClip("voice", 100, 20, MediaKind::audio));
    t.tracks[1].clips.back().linkGroupId = "G";
    EXPECT_EQ(CP::linkedMediaGroup("v1", t), (std::set<std::string>{"v1", "a1"}));
    EXPECT_EQ(CP::linkedMediaGroup("nope", t), (std::set<std::string>{"nope"}));
}

// Crossfades are limited to the unused source of the sound they fade from; none is left without one.
TEST(AudioCrossfadeReconcile, CrossfadesFollowTheirOutgoingSound) {
    TestSession session;
    Clip before = makeClip("a", 0, 60, MediaKind::audio);
    before.trimEndFrame = 5;
    Clip after = makeClip("b", 60, 60, MediaKind::audio);
    after.audioCrossfadeFrames = 12;
    Clip alone = makeClip("c", 200, 30, MediaKind::audio);
    alone.audioCrossfadeFrames = 8;
    Clip fits = makeClip("d", 230, 30, MediaKind::audio);
    fits.audioCrossfadeFrames = 4;
    alone.trimEndFrame = 10;
    const std::vector<Timeline> state = {makeTimeline("t", {makeTrack("a1", MediaKind::audio, {before, after, alone, fits})})};
    auto corrected = session.reconcileAudioCrossfades(state, state);
    ASSERT_TRUE(corrected);
    const auto& clips = corrected->at(0).tracks.at(0).clips;
    EXPECT_EQ(clips[1].audioCrossfadeFrames, 5);  // five source frames left after "a"
    EXPECT_EQ(clips[2].audioCrossfadeFrames, 0);  // nothing ends where "c" starts
    EXPECT_EQ(clips[3].audioCrossfadeFrames, 4);
    EXPECT_FALSE(session.reconcileAudioCrossfades(*corrected, *corrected));
}

} // namespace
} // namespace klavora::editor
