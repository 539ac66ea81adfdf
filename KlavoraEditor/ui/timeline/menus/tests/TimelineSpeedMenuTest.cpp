// The Speed submenu: its targets, the states of the rates and ramps, when Remove Ramp and Reset
// appear, the retime ripple switch and the retiming steps it commits.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/core/model/SpeedCurve.h"
#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>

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

Timeline withClips(std::vector<Clip> clips) {
    return menutest::timelineOf("T1", {makeTrack("V1", MediaKind::video, std::move(clips))});
}

Clip atSpeed(const std::string& id, int64_t start, double speed) {
    Clip clip = makeClip(id, start, 30);
    clip.speed = speed;
    return clip;
}

Clip withRamp(const std::string& id, int64_t start, SpeedCurvePreset preset) {
    Clip clip = makeClip(id, start, 30);
    clip.speedCurve = SpeedCurvePresets::curve(preset);
    return clip;
}

const QMenu& submenu(const QMenu& menu, const QString& title) {
    QMenu* sub = item(menu, title)->menu<QMenu*>();
    EXPECT_NE(sub, nullptr) << title.toStdString();
    return *sub;
}

TEST(TimelineSpeedMenu, RateStatesAndResetFollowTheClipsSpeed) {
    const struct {
        double speed;
        const char* checkedRate;  // empty: none
        bool reset;
    } cases[] = {{0.499, "0.5x", true}, {0.49, "", true}, {1.0000000001, "1x", false}, {1.001, "1x", true}, {4, "4x", true}};
    for (const auto& c : cases) {
        MenuFixture f({withClips({atSpeed("c", 0, c.speed)})});
        auto menu = f.menuAt(f.on("c"));
        ASSERT_TRUE(menu) << c.speed;
        const QMenu& speed = submenu(*menu, "Speed");
        QStringList checked;
        for (const char* rate : {"0.25x", "0.5x", "1x", "2x", "4x"})
            if (item(speed, rate)->isChecked()) checked << rate;
        EXPECT_EQ(checked, c.checkedRate[0] ? QStringList{c.checkedRate} : QStringList{}) << c.speed;
        EXPECT_EQ(has(speed, "Reset to 1x"), c.reset) << c.speed;
    }
}

TEST(TimelineSpeedMenu, TheSubmenuLayoutWithoutCurves) {
    MenuFixture f({withClips({makeClip("c", 0, 30)})});
    auto menu = f.menuAt(f.on("c"));
    ASSERT_TRUE(menu);
    const QMenu& speed = submenu(*menu, "Speed");
    EXPECT_EQ(titles(speed), (QStringList{"0.25x", "0.5x", "1x", "2x", "4x", "-", "Ramp", "-", "Ripple Later Clips"}));
    EXPECT_EQ(titles(submenu(speed, "Ramp")), (QStringList{"Alternating Speed", "Slow Middle", "Brief Slowdown",
                                                           "Fast Middle", "Fast Start", "Fast Finish"}));
}

TEST(TimelineSpeedMenu, RampStatesLookAtEveryTarget) {
    const struct {
        SpeedCurvePreset second;
        bool slowMiddleOn;
    } cases[] = {{SpeedCurvePreset::hero, true}, {SpeedCurvePreset::montage, false}};
    for (const auto& c : cases) {
        MenuFixture f({withClips({withRamp("a", 0, SpeedCurvePreset::hero), withRamp("b", 30, c.second)})});
        f.session().selectedClipIds.set({"a", "b"});
        auto menu = f.menuAt(f.on("a"));
        ASSERT_TRUE(menu);
        const QMenu& ramp = submenu(submenu(*menu, "Speed"), "Ramp");
        EXPECT_EQ(item(ramp, "Slow Middle")->isChecked(), c.slowMiddleOn);
        EXPECT_FALSE(item(ramp, "Alternating Speed")->isChecked());
        EXPECT_EQ(titles(ramp).mid(6), (QStringList{"-", "Remove Ramp"}));
        EXPECT_TRUE(has(submenu(*menu, "Speed"), "Reset to 1x"));
    }
}

TEST(TimelineSpeedMenu, TargetsAreTheSelectionInTimelineOrderWithoutNests) {
    Clip nest = makeClip("n", 60, 30, MediaKind::sequence);
    nest.mediaRef = "T2";
    const Timeline inner = menutest::timelineOf("T2", {makeTrack("W1", MediaKind::video, {makeClip("inner", 0, 30)})});
    MenuFixture f({withClips({makeClip("x", 0, 30), makeClip("y", 30, 30), nest}), inner});
    f.session().selectedClipIds.set({"y", "n", "x"});
    auto menu = f.menuAt(f.on("n"));
    ASSERT_TRUE(menu);
    const auto targets = timelinemenu::stringsAt(
        *timelinemenu::readDictionary(item(submenu(*menu, "Speed"), "2x")->data()), "clipIds");
    EXPECT_EQ(targets, (std::vector<std::string>{"x", "y"}));
}

TEST(TimelineSpeedMenu, RetimingActionsAreNamedSteps) {
    MenuFixture f({withClips({makeClip("c", 0, 30), makeClip("d", 30, 30)})});
    const auto pickIn = [&](std::initializer_list<const char*> path) {
        auto menu = f.menuAt(f.on("c"));
        ASSERT_TRUE(menu);
        const QMenu* current = menu.get();
        auto it = path.begin();
        for (; std::next(it) != path.end(); ++it) current = &submenu(*current, *it);
        pick(*current, *it);
    };
    pickIn({"Speed", "2x"});
    EXPECT_EQ(f.session().findClip("c")->durationFrames, 15);
    EXPECT_EQ(f.session().findClip("d")->startFrame, 15) << "later clips ripple by default";
    EXPECT_EQ(f.undoName(), "Set Speed");
    pickIn({"Speed", "Ramp", "Fast Start"});
    EXPECT_EQ(f.session().findClip("c")->speedCurve->presetId, std::optional<std::string>("flashIn"));
    EXPECT_EQ(f.undoName(), "Set Speed Ramp");
    pickIn({"Speed", "Ramp", "Remove Ramp"});
    EXPECT_FALSE(f.session().findClip("c")->speedCurve);
    EXPECT_EQ(f.undoName(), "Remove Speed Ramp");
    pickIn({"Speed", "Reset to 1x"});
    EXPECT_EQ(f.session().findClip("c")->speed, 1);
    EXPECT_EQ(f.session().findClip("c")->durationFrames, 30);
    EXPECT_EQ(f.undoName(), "Reset Speed");
    EXPECT_EQ(f.surface->redraws, 5) << "the first click's selection and each action";
}

TEST(TimelineSpeedMenu, AnUnknownPresetRemovesTheRamp) {
    for (const char* preset : {"nonsense", "custom"}) {
        MenuFixture f({withClips({withRamp("c", 0, SpeedCurvePreset::bullet)})});
        QAction action("Ramp");
        action.setData(QVariantMap{{"clipIds", QStringList{"c"}}, {"preset", QString(preset)}});
        f.coordinator->perform("setSpeedRamp:", &action);
        EXPECT_FALSE(f.session().findClip("c")->speedCurve) << preset;
        EXPECT_EQ(f.undoName(), "Remove Speed Ramp");
    }
}

TEST(TimelineSpeedMenu, RippleLaterClipsSwitchesAndIsRemembered) {
    MenuFixture f({withClips({makeClip("c", 0, 30), makeClip("d", 30, 30)})});
    f.session().setRetimeRipple(RetimeRipple::overwrite);
    auto menu = f.menuAt(f.on("c"));
    ASSERT_TRUE(menu);
    EXPECT_FALSE(item(submenu(*menu, "Speed"), "Ripple Later Clips")->isChecked());
    pick(submenu(*menu, "Speed"), "Ripple Later Clips");
    EXPECT_EQ(f.session().retimeRipple(), RetimeRipple::ripple);
    EXPECT_EQ(f.defaults->stringValue("retimeRipple"), std::optional<std::string>("ripple"));
    EXPECT_EQ(f.surface->redraws, 1) << "only the selection change of the click redrew";
}

}  // namespace
}  // namespace klavora::editor
