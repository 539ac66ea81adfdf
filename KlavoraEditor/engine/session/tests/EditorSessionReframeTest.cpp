#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "platform/tracking/memory/memory_subject_finder.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class SessionReframe : public ::testing::Test {
protected:
    void SetUp() override {
        // A wide still with a bright block near its right edge.
        picture = (dir.path() / "wide.png").string();
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=0x101010:size=320x180", "-frames:v", "1", "-vf",
                                 "drawbox=x=250:y=60:w=40:h=40:color=white:t=fill", picture});
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries", {{{"id", "wide"}, {"source", {{"external", {{"absolutePath", picture}}}}}},
                         {{"id", "pic"}, {"source", {{"external", {{"absolutePath", picture}}}}}}}},
            {"folders", nlohmann::json::array()}});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "wide";
        asset->sourceWidth = 1920;
        asset->sourceHeight = 1080;
        auto still = std::make_shared<LibraryAsset>();
        still->id = "pic";
        still->sourceWidth = 320;
        still->sourceHeight = 180;
        s().setMediaAssets({asset, still});
        finder = std::make_shared<platform::tracking::MemorySubjectFinder>();
        s().subjectFinder = finder;
        Clip video = makeClip("v", 0, 100);
        video.mediaRef = "wide";
        video.linkGroupId = "g";
        video.transform.rotation = 30;
        video.transform.flipHorizontal = true;
        Clip linked = makeClip("a", 0, 100, MediaKind::audio);
        linked.linkGroupId = "g";
        Clip other = makeClip("o", 0, 100, MediaKind::audio);
        Clip pic = makeClip("pic", 200, 30, MediaKind::image);
        pic.mediaRef = "pic";
        auto all = s().timelines;
        all[0].width = 1080;
        all[0].height = 1920;
        all[0].tracks = {makeTrack("v1", {video, pic}), makeTrack("a1", {linked}, MediaKind::audio),
                         makeTrack("a2", {other}, MediaKind::audio)};
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }
    // Runs the command to its end and gives the toast it left.
    LibraryToast reframe(const std::string& clipId) {
        bool done = false;
        s().reframeToSubject(*s().findClip(clipId), [&] { done = true; });
        EXPECT_TRUE(f.clock.pumpUntil([&] { return done; }));
        return s().mediaPanelToast.value_or(LibraryToast{});
    }
    static platform::tracking::FoundCandidates faceAt(double x) {
        platform::tracking::FoundCandidates found;
        found.faces.push_back({{x, 0.3, 0.1, 0.2}, 0.9});
        return found;
    }

    testsupport::TempDir dir;
    std::string picture;
    SessionFixture f;
    std::shared_ptr<platform::tracking::MemorySubjectFinder> finder;
};

TEST_F(SessionReframe, TargetNeedsOnePictureClipWithOnlyItsLinkedAudio) {
    s().selectedClipIds.set({"v", "a"});
    ASSERT_TRUE(s().reframeTarget());
    EXPECT_TRUE(s().canReframeToSubject());
    s().selectedClipIds.set({"v", "o"});
    EXPECT_FALSE(s().reframeTarget());
    const auto fractions = s().reframeFractions(*s().findClip("v"));
    ASSERT_TRUE(fractions);
    EXPECT_DOUBLE_EQ(fractions->widthFraction, 0.31640625);
    EXPECT_DOUBLE_EQ(fractions->heightFraction, 1);
}

TEST_F(SessionReframe, OneCentreCropsStaticallyAndUndoRestores) {
    const Clip before = *s().findClip("v");
    s().applySubjectReframe({{0, 0.5, 0.5, false}}, before, "Reframe to Subject", 0.31640625, 1);
    const Clip& after = *s().findClip("v");
    EXPECT_NEAR(after.crop.left, after.crop.right, 1e-12);
    EXPECT_DOUBLE_EQ(after.crop.top, 0);
    EXPECT_NEAR(after.transform.width, 1 / 0.31640625, 1e-9);
    EXPECT_DOUBLE_EQ(after.transform.height, 1);
    EXPECT_EQ(after.transform.rotation, 0);
    EXPECT_FALSE(after.transform.flipHorizontal);
    EXPECT_FALSE(after.cropTrack);
    EXPECT_EQ(f.undo->undoActionName(), "Reframe to Subject");
    f.undo->undo();
    EXPECT_EQ(*s().findClip("v"), before);
}

TEST_F(SessionReframe, SeveralCentresAnimateAndHoldAtCuts) {
    const Clip before = *s().findClip("v");
    s().applySubjectReframe({{0, 0.1, 0.5, true}, {50, 0.8, 0.5, false}}, before, "Reframe to Subject", 0.3, 1);
    const Clip& after = *s().findClip("v");
    ASSERT_TRUE(after.cropTrack);
    EXPECT_EQ(after.cropTrack->keyframes[0].interpolationOut, Interpolation::hold);
    EXPECT_EQ(after.cropTrack->keyframes[0].value.left, 0);  // clamped at the picture's edge
    EXPECT_DOUBLE_EQ(after.cropTrack->keyframes[1].value.left, 0.65);
    EXPECT_DOUBLE_EQ(after.positionTrack->keyframes[1].value.a, -2.16667);

    Clip stale = before;
    stale.opacity = 0.5;
    try {
        s().applySubjectReframe({}, stale, "Reframe to Subject", 0.3, 1);
        ADD_FAILURE();
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "The clip changed while it was being analysed. Nothing was changed; reframe it again.");
    }
}

TEST_F(SessionReframe, FramesAStillFaceAsOneUndoStep) {
    finder->script = {faceAt(0.1)};
    const Clip before = *s().findClip("v");
    EXPECT_EQ(reframe("v"), (LibraryToast{LibraryToast::Kind::info, "Framed on the face."}));
    const Clip& after = *s().findClip("v");
    EXPECT_LT(after.crop.left, 0.03);  // the face sits near the left edge
    EXPECT_NEAR(after.crop.left + after.crop.right, 1 - 0.31640625, 1e-9);
    EXPECT_FALSE(after.cropTrack);
    EXPECT_EQ(f.undo->undoActionName(), "Reframe to Subject");
    f.undo->undo();
    EXPECT_EQ(*s().findClip("v"), before);
}

TEST_F(SessionReframe, FollowsAMovingSubjectWithKeyframes) {
    // The face walks from the left to the right across the clip's 100 frames.
    for (int i = 0; i <= 10; ++i) finder->script.push_back(faceAt(0.05 + 0.08 * i));
    EXPECT_EQ(reframe("v").message, "Reframed to follow the face.");
    const Clip& after = *s().findClip("v");
    ASSERT_TRUE(after.cropTrack);
    ASSERT_TRUE(after.positionTrack);
    EXPECT_GE(after.cropTrack->keyframes.size(), 2u);
    EXPECT_LT(after.cropTrack->keyframes.front().value.left, after.cropTrack->keyframes.back().value.left);
}

TEST_F(SessionReframe, LeavesTheClipAloneWhenThereIsNothingToDo) {
    const Clip before = *s().findClip("v");
    EXPECT_EQ(reframe("v"), (LibraryToast{LibraryToast::Kind::warning,
                                          "No subject was found in this clip, so its framing was left alone."}));
    auto all = s().timelines;
    all[0].width = 1920;
    all[0].height = 1080;
    s().assignTimelines(all);
    EXPECT_FALSE(s().canReframeToSubject());
    finder->script = {faceAt(0.4)};
    EXPECT_EQ(reframe("v").message, "This clip already fills the canvas, so there is nothing to reframe.");
    EXPECT_EQ(*s().findClip("v"), before);
}

TEST_F(SessionReframe, ReportsRefusalsAsWarnings) {
    Clip gone = *s().findClip("v");
    gone.id = "gone";
    bool done = false;
    s().reframeToSubject(gone, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_EQ(s().mediaPanelToast, (LibraryToast{LibraryToast::Kind::warning, "The active timeline has no clip gone."}));
}

TEST_F(SessionReframe, ReframesAStillToItsSalientRegionWithOpenCv) {
    s().subjectFinder = standardSessionBackends().subjectFinder;  // the system's own detectors
    EXPECT_EQ(reframe("pic").message, "Framed on the subject.");
    const Clip& after = *s().findClip("pic");
    // The block is at the right, so the window is pushed against the right edge.
    EXPECT_GT(after.crop.left, 0.5);
    EXPECT_LT(after.crop.right, 0.05);
}

} // namespace
} // namespace klavora::editor
