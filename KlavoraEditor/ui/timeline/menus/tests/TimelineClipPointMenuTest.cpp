// The clip menu's first group: fade curves on a fade handle, a volume keyframe's interpolation and
// deletion, and trimming a silent stretch of an audio clip.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using menutest::has;
using menutest::item;
using menutest::MenuFixture;
using menutest::pick;
using menutest::titles;
using testing::makeClip;
using testing::makeTrack;

Timeline oneTrack(MediaKind kind, Clip clip) { return menutest::timelineOf("T1", {makeTrack("T", kind, {std::move(clip)})}); }

Clip faded() {
    Clip clip = makeClip("c", 0, 60);
    clip.fadeInFrames = clip.fadeOutFrames = 10;
    clip.fadeInInterpolation = Interpolation::smooth;
    clip.fadeOutInterpolation = Interpolation::hold;
    return clip;
}

// An audio clip at frame 100 with volume keys at clip frames 29, 30 and 31, all linear.
Clip keyed() {
    Clip clip = makeClip("s", 100, 60, MediaKind::audio);
    clip.volumeTrack.emplace();
    for (int64_t frame : {29, 30, 31}) clip.volumeTrack->upsert(Keyframe<double>{frame, -6.0, Interpolation::linear});
    return clip;
}

TEST(TimelineClipPointMenu, AFadeHandleOffersItsCurve) {
    MenuFixture f({oneTrack(MediaKind::video, faded())});
    f.hits->fade = FadeSide::left;
    auto menu = f.menuAt(f.on("c"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).mid(0, 5), (QStringList{"[Fade Curve]", "Linear", "Smooth", "-", "Select Clips Ahead"}));
    EXPECT_FALSE(item(*menu, "Linear")->isChecked());
    EXPECT_TRUE(item(*menu, "Smooth")->isChecked());
    pick(*menu, "Linear");
    EXPECT_EQ(f.session().findClip("c")->fadeInInterpolation, Interpolation::linear);
    EXPECT_EQ(f.session().findClip("c")->fadeOutInterpolation, Interpolation::hold);
    EXPECT_EQ(f.undoName(), "Reshape Fade");

    f.hits->fade = FadeSide::right;
    auto out = f.menuAt(f.on("c"));
    ASSERT_TRUE(out);
    EXPECT_FALSE(item(*out, "Linear")->isChecked()) << "a hold fade shows both off";
    EXPECT_FALSE(item(*out, "Smooth")->isChecked());
    EXPECT_FALSE(has(*out, "Hold"));
    pick(*out, "Smooth");
    EXPECT_EQ(f.session().findClip("c")->fadeOutInterpolation, Interpolation::smooth);
    EXPECT_EQ(f.session().findClip("c")->fadeInInterpolation, Interpolation::linear);
}

TEST(TimelineClipPointMenu, AVolumeKeyframeChangesOnlyTheKeyAtItsFrame) {
    MenuFixture f({oneTrack(MediaKind::audio, keyed())});
    f.hits->keyframe = 130;
    auto menu = f.menuAt(f.on("s"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).mid(0, 6), (QStringList{"[Volume Keyframe]", "Linear", "Smooth", "Hold", "Delete Keyframe", "-"}));
    EXPECT_TRUE(item(*menu, "Linear")->isChecked());
    pick(*menu, "Hold");
    const auto& keys = f.session().findClip("s")->volumeTrack->keyframes;
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].interpolationOut, Interpolation::linear);
    EXPECT_EQ(keys[1].interpolationOut, Interpolation::hold);
    EXPECT_EQ(keys[2].interpolationOut, Interpolation::linear);
    EXPECT_EQ(f.undoName(), "Set Interpolation");

    auto again = f.menuAt(f.on("s"));
    ASSERT_TRUE(again);
    pick(*again, "Delete Keyframe");
    EXPECT_EQ(f.session().findClip("s")->volumeTrack->keyframes.size(), 2u);
    EXPECT_EQ(f.undoName(), "Delete Keyframe");
    f.undo().undo();
    EXPECT_EQ(f.session().findClip("s")->volumeTrack->keyframes.size(), 3u);
}

TEST(TimelineClipPointMenu, AKeyTheSessionCannotReportShowsSmoothAndChangesNothing) {
    MenuFixture f({oneTrack(MediaKind::audio, keyed())});
    f.hits->keyframe = 135;
    auto menu = f.menuAt(f.on("s"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item(*menu, "Smooth")->isChecked());
    const Timeline before = f.session().activeTimeline();
    pick(*menu, "Linear");
    EXPECT_EQ(f.session().activeTimeline(), before);
    EXPECT_FALSE(f.undo().canUndo());
    EXPECT_EQ(f.surface->redraws, 2) << "the selection of the click and the action";
}

TEST(TimelineClipPointMenu, KeyframeAndSilenceItemsAreForAudioClipsOnly) {
    MenuFixture f({oneTrack(MediaKind::video, faded())});
    f.hits->keyframe = 30;
    f.session().deadAirMask = [](const std::string&) { return std::optional<std::vector<bool>>(std::vector<bool>(100, true)); };
    auto menu = f.menuAt(f.on("c"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).first(), "Select Clips Ahead");
}

TEST(TimelineClipPointMenu, TrimSilenceOverASilentStretch) {
    MenuFixture f({oneTrack(MediaKind::audio, makeClip("s", 0, 60, MediaKind::audio))});
    installRangeRippleDelete(f.session());
    std::vector<bool> mask(100, false);
    for (std::size_t i = 10; i < 40; ++i) mask[i] = true;
    f.session().deadAirMask = [mask](const std::string&) { return std::optional<std::vector<bool>>(mask); };

    auto sound = f.menuAt(f.at(0, 3));
    ASSERT_TRUE(sound);
    EXPECT_FALSE(has(*sound, "Trim Silence"));

    auto silence = f.menuAt(f.at(0, 25));
    ASSERT_TRUE(silence);
    EXPECT_EQ(titles(*silence).mid(0, 3), (QStringList{"Trim Silence", "-", "Select Clips Ahead"}));
    pick(*silence, "Trim Silence");
    int64_t end = 0;
    for (const Clip& clip : f.session().activeTimeline().tracks[0].clips) end = std::max(end, clip.startFrame + clip.durationFrames);
    EXPECT_GT(end, 25);
    EXPECT_LT(end, 40) << "the silent stretch of about 29 frames is gone";
    f.undo().undo();
    EXPECT_EQ(f.clipIds(0), std::vector<std::string>{"s"});
    EXPECT_EQ(f.session().findClip("s")->durationFrames, 60);
}

TEST(TimelineClipPointMenu, KeyInterpolationChangesOnlyAKeyExactlyAtTheFrame) {
    MenuFixture f({oneTrack(MediaKind::audio, keyed())});
    Clip clip = *f.session().findClip("s");
    clip.positionTrack.emplace();
    clip.positionTrack->upsert(Keyframe<AxisPair>{0, {0, 0}, Interpolation::smooth});
    clip.positionTrack->upsert(Keyframe<AxisPair>{60, {1, 1}, Interpolation::smooth});
    clip.cropTrack.emplace();
    clip.cropTrack->upsert(Keyframe<Crop>{30, {}, Interpolation::smooth});
    const struct {
        KeyframedProperty property;
        int64_t frame;  // timeline frame; the clip starts at 100
        bool changes;
    } cases[] = {
        {KeyframedProperty::volume, 130, true},  {KeyframedProperty::position, 130, false},
        {KeyframedProperty::position, 160, true}, {KeyframedProperty::crop, 130, true},
        {KeyframedProperty::opacity, 130, false}, {KeyframedProperty::volume, 100, false},
    };
    for (const auto& c : cases) {
        Clip edited = clip;
        f.session().setKeyframeInterpolation(edited, c.property, c.frame, Interpolation::hold);
        EXPECT_EQ(!(edited == clip), c.changes) << static_cast<int>(c.property) << " at " << c.frame;
    }
}

}  // namespace
}  // namespace klavora::editor
