// The menus as the surface asks for them, hit-tested by the real input controller: fade handles
// and volume keyframes under the pointer pick the first group, folded sound is not a clip.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"
#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using menutest::MenuFixture;
using menutest::pick;
using menutest::titles;
using testing::makeClip;
using testing::makeTrack;

std::vector<Timeline> fadedAndKeyed() {
    Clip picture = makeClip("p", 0, 60);
    picture.fadeInFrames = 10;
    picture.fadeInInterpolation = Interpolation::smooth;
    Clip sound = makeClip("s", 0, 60, MediaKind::audio);
    sound.volumeTrack.emplace();
    sound.volumeTrack->upsert(Keyframe<double>{30, 0.0, Interpolation::smooth});
    return {menutest::timelineOf("T1", {makeTrack("V1", MediaKind::video, {picture}),
                                        makeTrack("A1", MediaKind::audio, {sound})})};
}

struct ControllerFixture : MenuFixture {
    ControllerFixture() : MenuFixture(fadedAndKeyed()), input(*surface) {}
    std::unique_ptr<QMenu> menuAt(QPointF point) { return coordinator->menuAt(geometry(), input, point); }
    QRectF rectOf(const std::string& clipId, int64_t lane) { return geometry().clipRect(*session().findClip(clipId), lane); }
    SequenceInputController input;
};

TEST(TimelineControllerMenu, TheFadeHandleOfASelectedClipOffersItsCurve) {
    ControllerFixture f;
    f.session().selectedClipIds.set({"p"});
    const QRectF rect = f.rectOf("p", 0);
    const SequenceCardAnatomy anatomy(rect);
    const QPointF handle(anatomy.fadeKneeX(SequenceCardAnatomy::End::head, 10, 60), anatomy.well.top() + 2);
    auto menu = f.menuAt(handle);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).first(), "[Fade Curve]");
    pick(*menu, "Linear");
    EXPECT_EQ(f.session().findClip("p")->fadeInInterpolation, Interpolation::linear);
    EXPECT_EQ(f.undoName(), "Reshape Fade");

    auto body = f.menuAt(rect.center() + QPointF(20, 0));
    ASSERT_TRUE(body);
    EXPECT_EQ(titles(*body).first(), "Select Clips Ahead");
}

TEST(TimelineControllerMenu, AVolumeKeyframeUnderThePointer) {
    ControllerFixture f;
    const QRectF rect = f.rectOf("s", 1);
    const SequenceCardAnatomy anatomy(rect);
    ASSERT_TRUE(anatomy.showsVolumeLine());
    auto menu = f.menuAt(QPointF(rect.left() + rect.width() / 60 * 30, anatomy.volumeY(0)));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).mid(0, 5), (QStringList{"[Volume Keyframe]", "Linear", "Smooth", "Hold", "Delete Keyframe"}));
    pick(*menu, "Hold");
    EXPECT_EQ(f.session().findClip("s")->volumeTrack->keyframes[0].interpolationOut, Interpolation::hold);
    EXPECT_EQ(f.undoName(), "Set Interpolation");
}

TEST(TimelineControllerMenu, FoldedSoundGetsTheEmptyAreaMenu) {
    MenuFixture f;
    SequenceInputController input(*f.surface);
    f.session().setAudioAttached("v1", true);
    auto menu = f.coordinator->menuAt(f.geometry(), input, f.on("a1"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).first(), "Add Marker Here");
    auto picture = f.coordinator->menuAt(f.geometry(), input, f.on("v1"));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(menutest::has(*picture, "Detach Audio"));
}

}  // namespace
}  // namespace klavora::editor
