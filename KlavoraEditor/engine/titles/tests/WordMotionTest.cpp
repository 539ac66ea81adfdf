#include "KlavoraEditor/engine/titles/WordMotion.h"
#include "KlavoraEditor/engine/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor::titles {
namespace {

using namespace testing;
using Preset = TextMotion::Preset;
const TextStyle::RGBA kWhite{1, 1, 1, 1};

TEST(WordMotionState, PresetsOverAWordsCue) {
    const TextMotion pop = makeTextMotion(Preset::wordPop, 6);
    const auto before = wordMotionState(pop, 10, 30, 5, true, kWhite);
    EXPECT_EQ(before.opacity, 0);
    EXPECT_DOUBLE_EQ(before.scale, 0.6);
    const auto settled = wordMotionState(pop, 10, 30, 16, true, kWhite);
    EXPECT_DOUBLE_EQ(settled.opacity, 1);
    EXPECT_NEAR(settled.scale, 1, 1e-12);
    EXPECT_GT(wordMotionState(pop, 10, 30, 14, true, kWhite).scale, 1);  // overshoots

    const TextMotion cycle = makeTextMotion(Preset::wordCycle, 4);
    EXPECT_EQ(wordMotionState(cycle, 10, 30, 9, true, kWhite).opacity, 0);
    EXPECT_EQ(wordMotionState(cycle, 10, 30, 20, true, kWhite).opacity, 1);
    EXPECT_EQ(wordMotionState(cycle, 10, 30, 30, true, kWhite).opacity, 0);
    EXPECT_EQ(wordMotionState(cycle, 10, 11, 10, true, kWhite).opacity, 1);  // a one-frame cue

    const TextMotion color = makeTextMotion(Preset::wordColor, 2);
    const auto lit = wordMotionState(color, 0, 20, 10, true, kWhite);
    EXPECT_NEAR(lit.color.r, 168 / 255.0, 1e-12);
    EXPECT_NEAR(lit.color.b, 185 / 255.0, 1e-12);
    EXPECT_DOUBLE_EQ(lit.scale, 1.06);

    const TextMotion box = makeTextMotion(Preset::wordBox, 2);
    EXPECT_EQ(wordMotionState(box, 0, 20, 25, true, kWhite).plateOpacity, 0);
    EXPECT_EQ(wordMotionState(box, 0, 20, 10, true, kWhite).plateOpacity, 1);

    const TextMotion rise = makeTextMotion(Preset::wordRise, 10);
    const auto rising = wordMotionState(rise, 0, 40, 0, true, kWhite);
    EXPECT_EQ(rising.opacity, 0);
    EXPECT_DOUBLE_EQ(rising.rise, 0.28);
}

TEST(WordMotionImages, LiveWordLightsTheSpokenWordOnItsPlate) {
    TextStyle style;
    style.fontName = "DejaVu Sans";
    style.shadow.enabled = false;
    style.letterSpacing = 0;  // decorated: drawn word by word
    Clip clip = titleClip("one two three", style);
    clip.wordTimings = std::vector<WordCue>{{"one", 0, 30}, {"two", 30, 60}, {"three", 60, 90}};
    TextMotion live = makeTextMotion(Preset::liveWord, 6);
    live.activeFill = TextStyle::RGBA{1, 0, 0, 1};
    live.highlight = TextStyle::RGBA{1, 1, 0, 1};
    clip.textAnimation = live;
    const Surface image = drawn(clip, 45, 640, 360);
    ASSERT_TRUE(image);
    const auto red = [](const Pixel& p) { return p.a == 255 && p.r == 255 && p.g == 0 && p.b == 0; };
    const auto yellow = [](const Pixel& p) { return p.a == 255 && p.r == 255 && p.g == 255 && p.b == 0; };
    const auto white = [](const Pixel& p) { return p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255; };
    EXPECT_GT(countPixels(image.get(), red), 200);  // the plate under "two"
    EXPECT_GT(countPixels(image.get(), yellow), 30);
    EXPECT_GT(countPixels(image.get(), white), 30);  // the other words at rest
    // Only the current word with oneWord.
    live.oneWord = true;
    clip.textAnimation = live;
    EXPECT_EQ(countPixels(drawn(clip, 45, 640, 360).get(), white), 0);
    // Before the phrase starts it is drawn at 60% opacity.
    live.oneWord.reset();
    clip.wordTimings = std::vector<WordCue>{{"one", 10, 30}, {"two", 30, 60}, {"three", 60, 90}};
    clip.textAnimation = live;
    const Surface early = drawn(clip, 0, 640, 360);
    EXPECT_EQ(countPixels(early.get(), [](const Pixel& p) { return p.a == 255; }), 0);
    EXPECT_GT(countPixels(early.get(), [](const Pixel& p) { return p.a == 153; }), 30);
}

TEST(WordMotionImages, WordPresetsShowWordsDuringTheirCues) {
    for (bool decorated : {false, true}) {
        SCOPED_TRACE(decorated ? "decorated" : "plain");
        TextStyle style;
        style.fontName = "DejaVu Sans";
        style.shadow.enabled = false;
        if (decorated) style.letterSpacing = 0;
        Clip clip = titleClip("left right", style);
        clip.wordTimings = std::vector<WordCue>{{"left", 0, 30}, {"right", 30, 60}};
        clip.textAnimation = makeTextMotion(Preset::wordCycle, 4);
        const auto first = inkBox(drawn(clip, 15, 640, 360).get());
        const auto second = inkBox(drawn(clip, 45, 640, 360).get());
        ASSERT_TRUE(first && second);
        EXPECT_LT(first->maxX(), second->x);  // one word at a time, left then right
        EXPECT_FALSE(inkBox(drawn(clip, 70, 640, 360).get()));

        clip.textAnimation = makeTextMotion(Preset::wordBox, 4);
        EXPECT_GT(countPixels(drawn(clip, 15, 640, 360).get(),
                              [](const Pixel& p) { return p.a == 255 && p.r == 127 && p.g == 63 && p.b == 152; }),
                  100);
    }
}

} // namespace
} // namespace klavora::editor::titles
