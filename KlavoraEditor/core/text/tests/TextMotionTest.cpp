#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/TextMotion.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

using nlohmann::json;
using Preset = TextMotion::Preset;

std::string failure(const json& in) {
    try {
        (void)in.get<TextMotion>();
    } catch (const DecodingError& e) {
        return e.path() + ": " + e.reason();
    }
    return "";
}

TEST(TextMotionJson, EmptyObjectIsNeutralAndWritesTwoKeys) {
    const TextMotion motion = json::object().get<TextMotion>();
    EXPECT_EQ(motion, makeTextMotion(Preset::none, 6));
    EXPECT_EQ(json(motion), (json{{"perWordFrames", 6}, {"preset", "none"}}));
}

TEST(TextMotionJson, ChecksAndMessages) {
    for (const json& ok : {json{{"perWordFrames", 1}}, json{{"perWordFrames", 10000}}, json{{"plateTilt", -30}},
                           json{{"plateTilt", 30}}, json{{"curve", nullptr}}})
        EXPECT_EQ(failure(ok), "") << ok;
    EXPECT_EQ(failure({{"perWordFrames", 0}}), "perWordFrames: perWordFrames must be between 1 and 10000");
    EXPECT_EQ(failure({{"perWordFrames", 10001}}), "perWordFrames: perWordFrames must be between 1 and 10000");
    EXPECT_EQ(failure({{"preset", "Rise"}}), "preset: unknown text motion preset Rise");
    EXPECT_EQ(failure({{"plateTilt", 30.5}}), "plateTilt: plateTilt must be between -30 and 30 degrees");
    EXPECT_EQ(failure({{"travel", 2.5}}), "travel: travel must be between -2.0 and 2.0");
    EXPECT_EQ(failure({{"startScale", 0}}), "startScale: startScale must be between 0.1 and 4.0");
    EXPECT_EQ(failure({{"activeScale", 5}}), "activeScale: activeScale must be between 0.25 and 4");
    EXPECT_EQ(failure({{"activePadding", {{"top", 0}, {"right", 2000.5}, {"bottom", 0}, {"left", 0}}}}),
              "activePadding: activePadding is outside the supported range");
    EXPECT_NE(failure({{"highlight", nullptr}}), "");
    EXPECT_NE(failure({{"caret", "flash"}}), "");
}

TEST(TextMotionJson, LegacyNamesAdjustAfterReading) {
    const TextMotion slide = json{{"preset", "slideUp"}, {"travel", 1.5}}.get<TextMotion>();
    EXPECT_EQ(slide.preset, Preset::rise);
    EXPECT_EQ(slide.travel, 0.05);
    EXPECT_EQ(slide.startScale, 1.0);
    EXPECT_EQ(slide.curve, TextMotion::MotionCurve::smooth);
    EXPECT_EQ(json(slide)["preset"], "rise");

    const TextMotion pop = json{{"preset", "highlightPop"}, {"perWordFrames", 12}}.get<TextMotion>();
    EXPECT_EQ(pop.preset, Preset::wordColor);
    EXPECT_EQ(pop.perWordFrames, 4);
    EXPECT_EQ(pop.highlight, (TextStyle::RGBA{1.0, 0.85, 0.0, 1.0}));
    EXPECT_EQ(pop.accentScale, 0.15);
    EXPECT_EQ((json{{"preset", "highlightPop"}, {"perWordFrames", 3}}.get<TextMotion>().perWordFrames), 3);
    const TextMotion block = json{{"preset", "highlightBlock"}}.get<TextMotion>();
    EXPECT_EQ(block.plateFit, TextMotion::PlateFit::roomy);
    EXPECT_EQ(block.accentScale, 0.0);
    EXPECT_EQ(presetNamed("typewriter"), Preset::typeOn);
    EXPECT_EQ(presetNamed("Typewriter"), std::nullopt);
    EXPECT_EQ(presetFromRawValue("typewriter"), std::nullopt);
    EXPECT_EQ(presetRawValues().size(), 13u);
    EXPECT_EQ(presetDisplayName(Preset::scrollUp), "Rolling Credits");
}

TEST(TextMotion, SelectingAPreset) {
    TextMotion fade = makeTextMotion(Preset::fadeIn, 15);
    fade.curve = TextMotion::MotionCurve::glide;
    fade.travel = 0.3;
    fade.activeScale = 1.2;
    TextMotion rise = fade;
    rise.selectPreset(Preset::rise, 30);
    EXPECT_EQ(rise.perWordFrames, 15);  // same family
    EXPECT_FALSE(rise.curve);
    EXPECT_FALSE(rise.travel);
    EXPECT_EQ(rise.activeScale, 1.2);  // the live-word fields stay
    TextMotion pop = fade;
    pop.selectPreset(Preset::wordPop, 30);
    EXPECT_EQ(pop.perWordFrames, 8);  // round(7.5)
    TextMotion live = makeTextMotion(Preset::liveWord, 9);
    live.curve = TextMotion::MotionCurve::smooth;
    live.selectPreset(Preset::liveWord, 30);
    EXPECT_EQ(live.curve, TextMotion::MotionCurve::smooth);  // same preset: nothing changes
    EXPECT_EQ(motionDefaultHoldFrames(30), 5);
    for (Preset p : kAllTextMotionPresets) {
        TextMotion m = makeTextMotion(p == Preset::none ? Preset::scrollUp : Preset::none, 6);
        m.selectPreset(p, 1);
        EXPECT_EQ(m.perWordFrames, p == Preset::none || p == Preset::scrollUp ? 6 : 1) << presetRawValue(p);
    }
}

TEST(TextMotion, FrameCounts) {
    TextMotion m = makeTextMotion(Preset::wordFade, 10);  // speech pacing when unset
    EXPECT_EQ(m.wordIntroFrames(0, 12, true), 6);
    EXPECT_EQ(m.wordIntroFrames(0, 3, true), 2);
    EXPECT_EQ(m.wordIntroFrames(0, 40, true), 10);
    EXPECT_EQ(m.wordIntroFrames(0, 3, false), 10);
    m.pacing = TextMotion::WordPacing::even;
    EXPECT_EQ(m.wordIntroFrames(0, 3, true), 10);
    EXPECT_EQ(makeTextMotion(Preset::wordFade, 1).wordIntroFrames(0, 2, true), 1);
    EXPECT_EQ(strictlyIncreasingFrames({5, 5, 3, 9}), (std::vector<std::int64_t>{5, 6, 7, 9}));
    EXPECT_EQ(scaledFrameCount(30, 0.5), 15);
    EXPECT_EQ(scaledFrameCount(30, 1e9), 10000);

    TextMotion a = makeTextMotion(Preset::liveWord, 5);
    TextMotion b = a;
    EXPECT_FALSE(a.changesWordLayout(b));
    b.oneWord = false;
    EXPECT_TRUE(a.changesWordLayout(b));
    EXPECT_TRUE(a.changesWordLayout(makeTextMotion(Preset::wordPop, 5)));
}

} // namespace
} // namespace klavora::editor
