#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class EditorSessionKeyframes : public ::testing::Test {
protected:
    void SetUp() override {
        auto all = s().timelines;
        all[0].tracks.push_back(makeTrack("v1", {makeClip("a", 100, 60)}));
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }
    const Clip& clip() { return *s().findClip("a"); }
    SessionFixture f;
};

TEST_F(EditorSessionKeyframes, PlainValueWithoutKeysAndKeysAtPlayheadWithThem) {
    s().setCurrentFrame(0);  // outside the clip
    s().setKeyframedOpacity("a", "Set Opacity", 0.5);
    EXPECT_EQ(clip().opacity, 0.5);
    EXPECT_EQ(f.undo->undoActionName(), "Set Opacity");

    s().setCurrentFrame(110);
    s().addKeyframe("a", KeyframedProperty::opacity, std::nullopt);
    ASSERT_TRUE(clip().opacityTrack);
    EXPECT_EQ(clip().opacityTrack->keyframes.at(0).frame, 10);
    EXPECT_EQ(clip().opacityTrack->keyframes.at(0).value, 0.5);
    EXPECT_EQ(f.undo->undoActionName(), "Add Keyframe");

    s().setCurrentFrame(130);
    s().setKeyframedOpacity("a", "Set Opacity", 0.25);
    ASSERT_EQ(clip().opacityTrack->keyframes.size(), 2u);
    EXPECT_EQ(clip().opacityTrack->keyframes[1].frame, 30);
    EXPECT_EQ(clip().opacityTrack->keyframes[1].interpolationOut, Interpolation::smooth);
    EXPECT_EQ(clip().opacity, 0.5);

    const auto steps = f.undo->undoCount();
    s().setCurrentFrame(500);  // outside a keyed clip: nothing
    s().setKeyframedOpacity("a", "Set Opacity", 0.1);
    EXPECT_EQ(f.undo->undoCount(), steps);
    EXPECT_EQ(s().keyframeFrames("a", KeyframedProperty::opacity), (std::vector<int64_t>{110, 130}));
    EXPECT_EQ(s().previousKeyframeFrame("a", KeyframedProperty::opacity, 130), 110);
    EXPECT_EQ(s().nextKeyframeFrame("a", KeyframedProperty::opacity, 110), 130);
    EXPECT_FALSE(s().nextKeyframeFrame("a", KeyframedProperty::opacity, 130));
    EXPECT_EQ(s().keyframeInterpolation("a", KeyframedProperty::opacity, 130), Interpolation::smooth);

    f.undo->undo();
    EXPECT_EQ(clip().opacityTrack->keyframes.size(), 1u);
}

TEST_F(EditorSessionKeyframes, VolumeGainRules) {
    struct Case {
        double decibels;
        double volume;
    };
    for (const Case& c : {Case{-6, std::pow(10.0, -6.0 / 20)}, Case{-60, 0}, Case{20, std::pow(10.0, 15.0 / 20)}}) {
        s().setKeyframedVolume("a", "Set Volume", c.decibels);
        EXPECT_DOUBLE_EQ(clip().volume, c.volume) << c.decibels;
    }
    s().setCurrentFrame(120);
    s().addKeyframe("a", KeyframedProperty::volume, std::nullopt);
    EXPECT_EQ(clip().volumeTrack->keyframes.at(0).value, 0.0);  // the sound does not change
    s().setCurrentFrame(10);  // outside: the plain volume changes even with keys
    s().setKeyframedVolume("a", "Set Volume", -6);
    EXPECT_NEAR(clip().volume, 0.501, 0.001);
}

TEST_F(EditorSessionKeyframes, AddAtEdgesAndDeleteLastKey) {
    s().addKeyframe("a", KeyframedProperty::rotation, 159);
    EXPECT_TRUE(clip().rotationTrack);
    s().addKeyframe("a", KeyframedProperty::crop, 160);  // one past the end
    EXPECT_FALSE(clip().cropTrack);
    s().deleteKeyframe("a", "Delete Keyframe", KeyframedProperty::rotation, 159);
    EXPECT_FALSE(clip().rotationTrack);
    s().addKeyframe("missing", KeyframedProperty::opacity, 120);
}

TEST_F(EditorSessionKeyframes, FadesStayWithinTheClip) {
    s().setFade("a", "Set Fade", FadeSide::right, 20);
    EXPECT_EQ(clip().fadeOutFrames, 20);
    s().setFade("a", "Set Fade", FadeSide::left, 100);
    EXPECT_EQ(clip().fadeInFrames, 60);
    EXPECT_EQ(clip().fadeOutFrames, 0);
    s().reshapeFade("a", "Reshape Fade", FadeSide::right, Interpolation::smooth);
    EXPECT_EQ(clip().fadeOutInterpolation, Interpolation::smooth);
    EXPECT_EQ(clip().fadeInInterpolation, Interpolation::linear);
}

TEST_F(EditorSessionKeyframes, LiveDragCommitsOneStepFromThePreDragClip) {
    const Clip before = clip();
    ClipProperty::editLiveOpacity(s(), "a", 0.3);
    ClipProperty::editLiveOpacity(s(), "a", 0.4);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    s().setKeyframedOpacity("a", "Set Opacity", 0.4);  // equal to the live value
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Set Opacity");
    EXPECT_TRUE(s().dragBefore.empty());
    f.undo->undo();
    EXPECT_EQ(clip(), before);
}

TEST_F(EditorSessionKeyframes, PositionAndInterpolationMutations) {
    Clip c = clip();
    s().setCurrentFrame(110);
    s().setKeyframedPosition(c, 0.1, std::nullopt);
    EXPECT_DOUBLE_EQ(c.transform.centerX, 0.6);
    EXPECT_DOUBLE_EQ(c.transform.centerY, 0.5);
    c.volumeTrack = ScalarSeries{{{5, -3.0, Interpolation::hold}}};
    s().moveVolumeKeyframe(c, 105, 120, -9);
    ASSERT_EQ(c.volumeTrack->keyframes.size(), 1u);
    EXPECT_EQ(c.volumeTrack->keyframes[0], (Keyframe<double>{20, -9.0, Interpolation::hold}));
    s().setKeyframeInterpolation(c, KeyframedProperty::volume, 120, Interpolation::linear);
    EXPECT_EQ(c.volumeTrack->keyframes[0].interpolationOut, Interpolation::linear);
}

} // namespace
} // namespace klavora::editor
