#include "KlavoraEditor/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

class SessionReframe : public ::testing::Test {
protected:
    void SetUp() override {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "wide";
        asset->sourceWidth = 1920;
        asset->sourceHeight = 1080;
        s().setMediaAssets({asset});
        Clip video = makeClip("v", 0, 100);
        video.mediaRef = "wide";
        video.linkGroupId = "g";
        video.transform.rotation = 30;
        video.transform.flipHorizontal = true;
        Clip linked = makeClip("a", 0, 100, MediaKind::audio);
        linked.linkGroupId = "g";
        Clip other = makeClip("o", 0, 100, MediaKind::audio);
        auto all = s().timelines;
        all[0].width = 1080;
        all[0].height = 1920;
        all[0].tracks = {makeTrack("v1", {video}), makeTrack("a1", {linked}, MediaKind::audio),
                         makeTrack("a2", {other}, MediaKind::audio)};
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }
    SessionFixture f;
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

} // namespace
} // namespace klavora::editor
